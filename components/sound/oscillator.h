#pragma once

#include <memory>

#include "componentbase.h"
#include "toneoutput.h"
#include "underrunreport.h"
#include "vyobject.h"

class OscillatorSource;

// A tone of several waveforms that never clicks: "on" starts and stops it; "waveform", "freq",
// "volume" (% of full scale amplitude), "pan", "attack" and "release" (ms) are settings that wires
// and hosts may also write while it sounds. Every start, stop and change of frequency, volume or
// pan ramps (see OscillatorSynthesis); the stream is the tone components' ToneOutput, 48000 Hz
// stereo, which replaces what it queued from the frame being played on every change.
class Oscillator : public ComponentBase
{
    Q_OBJECT
public:
    explicit Oscillator(QObject *parent = nullptr);
    ~Oscillator() override;

    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

    // The stream is open: sounding, or releasing after "on" false.
    bool isPlaying() const { return m_output->isPlaying(); }
    int underruns() const { return m_output->underruns(); }
    QString outputBackend() const { return m_output->backendName(); }

private slots:
    // Qt's output asks for more through this slot (see ToneOutput::refill()).
    void playbackNotify();

private:
    void start();
    void outputStopped();
    void setPlaying(bool playing);

    vyObject<int> m_waveform;
    vyObject<float> m_freq;
    vyObject<float> m_volume;
    vyObject<float> m_pan;
    vyObject<float> m_attack;
    vyObject<float> m_release;
    vyObject<bool> m_on;
    vyObject<bool> m_playing;

    std::shared_ptr<OscillatorSource> m_source;
    std::unique_ptr<ToneOutput> m_output;
    UnderrunReport m_underruns;
};
