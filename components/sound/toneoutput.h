#pragma once

#include <QAudioFormat>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;
class ToneSource;

// The stream a tone component sounds through. The output takes its samples from a ToneSource
// (the sine of ToneGenerator and Beeper, the waves of Oscillator) in the source's format, so a
// backend can keep its queue filled without the component's thread.
//
// Every operation is called from the component's thread, and the handlers are called there too.
class ToneOutput
{
public:
    struct Handlers
    {
        // The stream ended by itself (the audio server went away); the output is idle again.
        std::function<void()> stopped;
        // The stream ran dry once: a gap was heard.
        std::function<void()> underrun;
    };

    virtual ~ToneOutput() = default;

    // The format the stream really uses.
    virtual QAudioFormat format() const = 0;
    // Begins a tone, anew when one plays already: false when no stream could be opened (the
    // samples of the first blocks are generated all the same). With lengthMs above 0 the tone ends
    // by itself after that long, to the sample, and silence follows until stop(): its length does
    // not hang on when the component's thread comes round to stop it.
    virtual bool start(const QString &streamName, int lengthMs = 0) = 0;
    // Ends a tone at once: what is queued is dropped.
    virtual void stop() = 0;
    // Ends a tone that has ended by its length: the last of it that is queued still plays, then
    // the stream closes.
    virtual void finish() { stop(); }
    virtual bool isPlaying() const = 0;
    // The source's values changed: a playing tone takes them up at once, what was queued and not
    // yet heard is replaced where the backend can do that. A source that has come to its end
    // (ToneSource::endFrame()) has its stream closed once that end has played, and the output
    // reports `stopped`.
    virtual void sourceChanged() = 0;
    // Tops the queue up from the component's thread. A backend fed from there connects its
    // progress signal to the component's playbackNotify() slot, which calls this; a backend that
    // feeds itself ignores it.
    virtual void refill() { }
    // The index of the next sample to be generated; never reset.
    virtual qint32 sampleCounter() const = 0;
    // How far the stream queues ahead, in milliseconds.
    virtual int queueMs() const = 0;
    // Times the stream ran dry since the output was made.
    virtual int underruns() const = 0;
    // What plays the stream, for reports: "PulseAudio", "Qt audio output".
    virtual QString backendName() const = 0;
};

// A stream of the audio server's own client library, fed from that library's event thread, with
// a deep queue whose unplayed part is rewritten on a change; null when this build has no such
// backend or no server answers. Queued calls for the handlers go to `context`.
std::unique_ptr<ToneOutput> createPulseToneOutput(QObject *context,
                                                  const ToneOutput::Handlers &handlers,
                                                  std::shared_ptr<ToneSource> source);

// Qt's push-mode audio output on the default device, fed from the component's thread; works
// wherever Qt has an audio backend, and without any device it opens no stream.
std::unique_ptr<ToneOutput> createQtToneOutput(QObject *context,
                                               const ToneOutput::Handlers &handlers,
                                               std::shared_ptr<ToneSource> source);
