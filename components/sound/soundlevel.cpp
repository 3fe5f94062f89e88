#include "soundlevel.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN and anything below the floor (the analyser gives -inf for digital silence) read as silence.
double floored(double db)
{
    return std::isnan(db) || db < SoundLevel::silenceDb ? SoundLevel::silenceDb : db;
}

} // namespace

double SoundLevel::peak(const QVector<double> &channelPeaksDb)
{
    double loudest = silenceDb;
    for (double db : channelPeaksDb)
        loudest = std::max(loudest, floored(db));
    return loudest;
}

double SoundLevel::rms(const QVector<double> &channelRmsDb)
{
    if (channelRmsDb.isEmpty())
        return silenceDb;
    double power = 0.0;
    for (double db : channelRmsDb)
        power += std::pow(10.0, floored(db) / 10.0);
    return floored(10.0 * std::log10(power / channelRmsDb.size()));
}
