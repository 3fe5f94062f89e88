#pragma once

#include <QString>

#include "componentbase.h"

class QAudioBuffer;
class QAudioProbe;
class QMediaPlayer;

// Plays a local WAV or MP3 file through the media player and publishes the peak level of every
// buffer the player decodes ("volume"). The file is named by the input "path" (copied to the
// setting "pathAudio") or by "pathAudio" itself; "play" starts it from the beginning or stops it.
class AudioPlayer : public ComponentBase
{
    Q_OBJECT
public:
    explicit AudioPlayer(QObject *parent);
    ~AudioPlayer() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

    // The media player between onCreate() and onDestroy(), null otherwise; for views that show
    // playback state.
    QMediaPlayer *mediaPlayer() const { return player; }

private:
    void loadMedia(const QString &path);
    void playFromStart();
    void bufferProbed(const QAudioBuffer &buffer);

    QMediaPlayer *player = nullptr;
    QAudioProbe *probe = nullptr;

    vyObject<double> volume { 0.0 };
    vyObject<QByteArray> audiobytes;
    vyObject<QString> path;
    vyObject<QString> pathAudio;
    vyObject<bool> playOnPathChange { true };
    vyObject<bool> play { false };
};
