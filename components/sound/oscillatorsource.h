#pragma once

#include <atomic>
#include <vector>

#include "oscillatorsynthesis.h"
#include "tonesource.h"

// The waves of Oscillator as a ToneSource: 48000 Hz stereo signed 16-bit. The component's thread
// sets the values; the output renders, and after a change rewrites from the frame being played,
// going on from the phase and gains rendered there.
class OscillatorSource : public ToneSource
{
public:
    static constexpr int rate = 48000;

    QAudioFormat format() const override;
    void begin(qint32 index) override;
    QByteArray render(qint64 from, int frames, const QAudioFormat &format) override;
    bool keepsState() const override { return true; }
    qint64 rewriteFrom(qint64 heard, qint64 end) override;
    qint64 endFrame() const override { return m_synthesis.endFrame(); }

    // Component's thread.
    void setParams(const OscillatorSynthesis::Params &params);

private:
    OscillatorSynthesis::Params params() const;

    std::atomic<int> m_waveform { OscillatorSynthesis::Sine };
    std::atomic<float> m_freq { 440.0f };
    std::atomic<float> m_volume { 50.0f };
    std::atomic<float> m_pan { 0.0f };
    std::atomic<float> m_attackMs { 5.0f };
    std::atomic<float> m_releaseMs { 5.0f };
    std::atomic<bool> m_on { false };

    // The output's thread.
    OscillatorSynthesis m_synthesis { rate };
    std::vector<qint16> m_frames;
};
