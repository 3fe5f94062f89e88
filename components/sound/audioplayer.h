#pragma once

#include <QString>

#include <memory>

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
    QMediaPlayer *mediaPlayer() const { return m_player.get(); }

private:
    void loadMedia(const QString &path);
    void playFromStart();
    void bufferProbed(const QAudioBuffer &buffer);

    vyObject<double> m_volume { 0.0 };
    vyObject<QByteArray> m_audiobytes;
    vyObject<QString> m_path;
    vyObject<QString> m_pathAudio;
    vyObject<bool> m_playOnPathChange { true };
    vyObject<bool> m_play { false };

    // Made by the first onCreate() as a Qt child, so it goes with the component.
    QAudioProbe *m_probe = nullptr;
    // One per working life: made in onCreate(), released in onDestroy(). Declared last, so that
    // it goes first, while everything its signals reach still exists.
    std::unique_ptr<QMediaPlayer> m_player;
};
