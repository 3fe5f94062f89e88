#pragma once

#include <atomic>

#include "tonesource.h"

// The sine of ToneGenerator and Beeper (ToneSynthesis, 40000 Hz mono signed 16-bit): sample
// `index` of the output is the tone's sample `index`, so the phase of a tone goes on from where the
// last one stopped, and a rewrite renders the same phase with the new values.
class SineToneSource : public ToneSource
{
public:
    static constexpr int rate = 40000;

    QAudioFormat format() const override;
    void begin(qint32 index) override { m_first = index; }
    QByteArray render(qint64 from, int frames, const QAudioFormat &format) override;

    // Component's thread. False when both values are bit for bit the ones held already.
    bool setTone(float freq, float volume);

private:
    std::atomic<float> m_freq { 440.0f };
    std::atomic<float> m_volume { 50.0f };
    // The output's thread.
    qint32 m_first = 0;
};
