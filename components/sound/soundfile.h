#pragma once

#include <QString>
#include <QTimer>

#include <memory>

#include "componentbase.h"

class SoundFilePlayback;

// Plays a sound file with the controls of a media player: play, pause, stop, seek, gapless
// repeat, volume and the output device; publishes the position, the end of each pass and the
// level of what is heard, at the time it is heard.
class SoundFile : public ComponentBase
{
    Q_OBJECT
public:
    explicit SoundFile(QObject *parent);
    ~SoundFile() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

private:
    void load();
    void resume();
    void applyVolume();
    void applyDevice();
    void refreshDevices(bool fresh = false);
    void publishPosition(qint64 ms);
    void publishDuration();
    void playingChanged(bool playing);
    void passEnded();
    void levelHeard(double peakDb, double rmsDb);
    void setError(const QString &text);

    vyObject<bool> m_play { false };
    vyObject<bool> m_pause { false };
    vyObject<bool> m_stop { false };
    vyObject<QString> m_path;
    vyObject<int> m_position { 0 };
    vyObject<bool> m_loop { false };
    vyObject<float> m_volume { 100.0f };
    vyObject<QString> m_device { QStringLiteral("default") };
    vyObject<bool> m_playing { false };
    vyObject<int> m_duration { 0 };
    vyObject<bool> m_ended { false };
    vyObject<float> m_peak;
    vyObject<float> m_rms;
    vyObject<QString> m_error;

    QTimer m_positionTimer;
    bool m_loaded = false;
    bool m_paused = false;
    // The output failed while the file stayed loaded; its error stands until the next play.
    bool m_outputFailed = false;
    // One per working life: made in onCreate(), released in onDestroy(). Declared last, so that
    // it goes first, while everything its signals reach still exists.
    std::unique_ptr<SoundFilePlayback> m_playback;
};
