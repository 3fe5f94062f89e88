#include "sinetonesource.h"

#include <cstring>

#include "tonesynthesis.h"

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

QAudioFormat SineToneSource::format() const
{
    return pcm16Format(rate, 1);
}

QByteArray SineToneSource::render(qint64 from, int frames, const QAudioFormat &format)
{
    // Wraps from the largest to the most negative index, as the output's counter does.
    qint32 index = qint32(quint32(m_first) + quint32(quint64(from)));
    const int streamRate = format.sampleRate() > 0 ? format.sampleRate() : rate;
    return ToneSynthesis::synthesize(index, frames, m_freq.load(), m_volume.load(), streamRate,
                                     format);
}

bool SineToneSource::setTone(float freq, float volume)
{
    if (sameBits(freq, m_freq.load(std::memory_order_relaxed))
        && sameBits(volume, m_volume.load(std::memory_order_relaxed)))
        return false;
    m_freq.store(freq);
    m_volume.store(volume);
    return true;
}
