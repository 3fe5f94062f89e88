#pragma once

#include <QVector>

// The level of several channels as one meter shows it, in dBFS, floored at silenceDb.
namespace SoundLevel {

constexpr double silenceDb = -100.0;

// The loudest channel's peak.
double peak(const QVector<double> &channelPeaksDb);
// The rms of all channels' samples together: the mean of the channels' powers.
double rms(const QVector<double> &channelRmsDb);

} // namespace SoundLevel
