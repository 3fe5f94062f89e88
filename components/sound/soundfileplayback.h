#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

// Plays one local sound file to an output device of the audio server: gapless repeat, seeking,
// and the level of what is heard. `soundfileplayback_gst.cpp` plays through GStreamer; where the
// project was built without it, `soundfileplayback_nogst.cpp` says so through failed().
//
// Every operation is called from the owner's thread, and every signal is emitted there.
class SoundFilePlayback : public QObject
{
    Q_OBJECT
public:
    static std::unique_ptr<SoundFilePlayback> create();

    // Loads the file paused at its start; the duration follows with loaded(), a file that cannot
    // be played with failed(). The path is not checked here: the owner names what is wrong with it.
    virtual void open(const QString &path) = 0;
    // Releases the file and the output.
    virtual void close() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Back to the start, the output released until the next play().
    virtual void stop() = 0;
    // Moves to ms (within 0 and the duration); before the file is ready, as soon as it is.
    virtual void seek(qint64 ms) = 0;
    // With loop the file starts again without a gap each time it ends.
    virtual void setLoop(bool loop) = 0;
    // Linear gain, 1 = the file as it is.
    virtual void setVolume(double gain) = 0;
    // An output device by name; empty for the server's default.
    virtual void setDevice(const QString &name) = 0;

    virtual bool isPlaying() const = 0;
    // The position heard now, in ms; 0 before the file is ready.
    virtual qint64 positionMs() const = 0;
    // -1 while unknown.
    virtual qint64 durationMs() const = 0;

signals:
    // The file is ready; its duration is known.
    void loaded();
    void playingChanged(bool playing);
    // A pass through the file was heard to its end; finished() follows when it does not repeat.
    void passEnded();
    // The level of about 20 ms of sound, in dBFS, at the time that sound is heard.
    void level(double peakDb, double rmsDb);
    // Playback stopped because of reason (the file cannot be decoded).
    void failed(const QString &reason);
    // The output stopped, or could not be opened, because of reason (the audio server went away
    // or does not answer). The file stays loaded where it was: the next play() opens the output
    // afresh.
    void outputFailed(const QString &reason);
};
