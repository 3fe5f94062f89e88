#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QtGlobal>

// What a ToneOutput plays: the samples of a stream, rendered on demand. The output asks for the
// frames it queues and, after a change, for the part it replaces.
//
// The component's thread sets the source's values (through atomics, so a backend may render on its
// own event thread at any time); begin(), render(), rewriteFrom() and endFrame() are called by the
// output only, one at a time, on whichever thread feeds the stream.
class ToneSource
{
public:
    virtual ~ToneSource() = default;

    // The format the source asks for: its rate and channel count, signed 16-bit samples.
    virtual QAudioFormat format() const = 0;
    // A stream begins: its frame 0 is the output's sample `index` (ToneOutput::sampleCounter()).
    virtual void begin(qint32 index) = 0;
    // Frames [from, from + frames) of the stream, in `format` (the rate of `format` counts, so a
    // device that refused the asked rate still hears the pitch asked for). The output asks for the
    // frames after those it wrote, or again for a part it rewrites.
    virtual QByteArray render(qint64 from, int frames, const QAudioFormat &format) = 0;
    // A source whose every frame is a pure function of its index and current values (the sine)
    // answers false: after a change the output rewrites all that the server may still play. A
    // source with state of its own (ramps) answers true and is rewritten from rewriteFrom().
    virtual bool keepsState() const { return false; }
    // After a change, the frame from which a source that keepsState() is rendered anew: `heard`
    // is the first frame that may not have been heard yet, `end` the end of what was written.
    // From there on render() gives the frames with the values now held, going on from the state
    // the source had there; the frames before it stay as they were.
    virtual qint64 rewriteFrom(qint64 heard, qint64 end)
    {
        Q_UNUSED(heard)
        return end;
    }
    // The frame from which the source is silent for good (a tone released to its end), or -1.
    virtual qint64 endFrame() const { return -1; }

protected:
    // The format every source asks for: signed 16-bit little-endian PCM at rate, channels wide.
    static QAudioFormat pcm16Format(int rate, int channels)
    {
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(channels);
        format.setSampleSize(16);
        format.setCodec(QStringLiteral("audio/pcm"));
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setSampleType(QAudioFormat::SignedInt);
        return format;
    }
};
