#pragma once

#include <QAudioFormat>
#include <QString>

#include <memory>

#include "componentbase.h"
#include "toneoutput.h"
#include "underrunreport.h"
#include "vyobject.h"

class QTimer;
class SineToneSource;

// Common base of the tone components: the "volume", "freq", "duration" and "trigger" settings and
// one tone stream (ToneOutput) on the default output: the audio server's own stream with a deep
// queue where a server answers, Qt's audio output otherwise.
//
// The derived components decide when a tone sounds and call startPlayback() / stopPlayback().
// They call objectReceiveEvent() of this class first from their own, which hands "freq" and
// "volume" to a playing tone at once. Gaps in a tone (the output ran dry) are reported on the
// console, one line per burst.
class ToneGeneratorBase : public ComponentBase
{
    Q_OBJECT
public:
    explicit ToneGeneratorBase(QObject *parent = nullptr);
    ~ToneGeneratorBase() override;

    void objectReceiveEvent(QString name) override;

    // The index of the next sample: it counts every sample generated and is never reset, so a new
    // tone goes on from the phase where the last one stopped.
    qint32 sampleCounter() const { return m_output->sampleCounter(); }
    // The format the output really uses (the requested one unless the device refused it).
    QAudioFormat format() const { return m_output->format(); }
    bool isPlaying() const { return m_output->isPlaying(); }
    // Times the output ran dry since the component was made.
    int underruns() const { return m_output->underruns(); }
    // What plays the tones: "PulseAudio" or "Qt audio output".
    QString outputBackend() const { return m_output->backendName(); }

protected:
    // With lengthMs above 0 the tone ends by itself after that long, to the sample; the
    // component still calls stopPlayback() then.
    void startPlayback(int lengthMs = 0);
    void stopPlayback();
    // For a tone started with a length, once that has passed: the last of it still plays.
    void finishPlayback();

    vyObject<float> m_volume;
    vyObject<float> m_freq;
    vyObject<int> m_duration;
    vyObject<bool> m_trigger;

private slots:
    void playbackNotify();

private:
    void outputStopped();

    std::shared_ptr<SineToneSource> m_source;
    std::unique_ptr<ToneOutput> m_output;
    UnderrunReport m_underruns;
};
