#include "oscillatorsource.h"

#include <cstring>

#include "tonesynthesis.h"

QAudioFormat OscillatorSource::format() const
{
    return pcm16Format(rate, 2);
}

void OscillatorSource::begin(qint32)
{
    m_synthesis.reset();
}

void OscillatorSource::setParams(const OscillatorSynthesis::Params &params)
{
    m_waveform.store(params.waveform);
    m_freq.store(params.freq);
    m_volume.store(params.volume);
    m_pan.store(params.pan);
    m_attackMs.store(params.attackMs);
    m_releaseMs.store(params.releaseMs);
    m_on.store(params.on);
}

OscillatorSynthesis::Params OscillatorSource::params() const
{
    OscillatorSynthesis::Params p;
    p.waveform = m_waveform.load();
    p.freq = m_freq.load();
    p.volume = m_volume.load();
    p.pan = m_pan.load();
    p.attackMs = m_attackMs.load();
    p.releaseMs = m_releaseMs.load();
    p.on = m_on.load();
    return p;
}

// A block start at or after the frame heard: the frames before it are what was heard or is about
// to be, and they stay.
qint64 OscillatorSource::rewriteFrom(qint64 heard, qint64 end)
{
    const qint64 block = OscillatorSynthesis::blockFrames;
    const qint64 from = (qMax<qint64>(0, heard) + block - 1) / block * block;
    if (from >= end || !m_synthesis.seek(from))
        return end;
    return from;
}

QByteArray OscillatorSource::render(qint64 from, int frames, const QAudioFormat &format)
{
    QByteArray out;
    if (frames <= 0 || frames > 10 * rate)
        return out;
    const int streamRate = format.sampleRate() > 0 ? format.sampleRate() : rate;
    if (streamRate != m_synthesis.rate()) {
        // A device that refused 48000 Hz: the waves are made at its rate, anew.
        m_synthesis = OscillatorSynthesis(streamRate);
        m_synthesis.reset();
    }
    // A frame not kept goes on from where the synthesis stands.
    if (from != m_synthesis.position())
        m_synthesis.seek(from);
    m_frames.resize(size_t(2 * frames));
    m_synthesis.render(m_frames.data(), frames, params());

    const int channels = qMax(1, format.channelCount());
    const int sampleBytes = qMax(0, format.sampleSize() / 8);
    if (channels == 2 && sampleBytes == 2 && format.sampleType() == QAudioFormat::SignedInt
        && format.byteOrder() == QAudioFormat::LittleEndian) {
        out.resize(frames * 4);
        std::memcpy(out.data(), m_frames.data(), size_t(frames) * 4);
        return out;
    }
    // Any other format: mono takes the mean of both sides, channels beyond two are silent.
    out.resize(frames * channels * sampleBytes);
    char *dst = out.data();
    for (int i = 0; i < frames; ++i) {
        const qint16 left = m_frames[size_t(2 * i)];
        const qint16 right = m_frames[size_t(2 * i + 1)];
        for (int c = 0; c < channels; ++c) {
            const qint16 v = channels == 1 ? qint16((int(left) + int(right)) / 2)
                                           : (c == 0 ? left : (c == 1 ? right : qint16(0)));
            ToneSynthesis::writeSample(dst, v, format);
            dst += sampleBytes;
        }
    }
    return out;
}
