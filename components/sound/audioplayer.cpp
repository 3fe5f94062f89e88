#include "audioplayer.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QUrl>

#include "globalconsole.h"
#include "peaklevel.h"

AudioPlayer::AudioPlayer(QObject *parent)
    : ComponentBase(QStringLiteral("AudioPlayer"), QStringLiteral("Plays WAV and MP3 files"),
                    parent)
{
    setIcon(QStringLiteral(":/images/music.svg"));

    registerObject(play, QStringLiteral("play"), ObjectBase::Input);

    registerObject(path, QStringLiteral("path"), ObjectBase::Input);
    path.setInteger(0);

    registerObject(audiobytes, QStringLiteral("audiobytes"), ObjectBase::Input);

    registerObject(volume, QStringLiteral("volume"), ObjectBase::Output);
    volume.defaultValue = 0.0;
    *volume.valuePtr = 0.0;
    volume.setExtFlag(ObjectBase::Default);
    volume.setInteger(0);

    registerObject(pathAudio, QStringLiteral("pathAudio"), ObjectBase::SettingRole);
    pathAudio.specialType = QStringLiteral("{\"specialType\":\"PickFile:*.wav;*.mp3\"}");
    pathAudio.setExtFlag(ObjectBase::SpecialType);

    registerObject(playOnPathChange, QStringLiteral("playOnPathChange"), ObjectBase::SettingRole);
    playOnPathChange.defaultValue = true;
    *playOnPathChange.valuePtr = true;
    playOnPathChange.setExtFlag(ObjectBase::Default);
}

AudioPlayer::~AudioPlayer()
{
    // A host that never called onDestroy() still gets its player released with the component.
    delete player;
    player = nullptr;
}

void AudioPlayer::onCreate()
{
    // Each working life gets its own player. The probe is made once and only moved to the new
    // player, so a component created again after onDestroy() keeps exactly one probe and one
    // connection to the level handler.
    delete player;
    player = new QMediaPlayer(nullptr);
    connect(player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
        setActivity(state == QMediaPlayer::PlayingState ? QStringLiteral("playing") : QString());
    });
    if (!probe) {
        probe = new QAudioProbe(this);
        connect(probe, &QAudioProbe::audioBufferProbed, this, &AudioPlayer::bufferProbed);
    }
    probe->setSource(player);
}

void AudioPlayer::onDestroy()
{
    if (player) {
        player->stop();
        delete player;
        player = nullptr;
    }
    setActivity(QString());
}

void AudioPlayer::objectReceiveEvent(QString name)
{
    qDebug() << "Audio receive" << name;
    if (name == path.name) {
        *pathAudio.valuePtr = *path.valuePtr;
        pathAudio.setEvent();
        loadMedia(*path.valuePtr);
    } else if (name == pathAudio.name) {
        loadMedia(*pathAudio.valuePtr);
    } else if (name == play.name) {
        if (*play.valuePtr)
            playFromStart();
        else if (player)
            player->stop();
    }
}

void AudioPlayer::loadMedia(const QString &path)
{
    if (!player)
        return;
    player->stop();
    player->setMedia(QMediaContent(QUrl::fromLocalFile(path)));
    // A missing file is reported once here; the media stays set and the player is started anyway,
    // leaving the player's own error to the player.
    if (!QFile::exists(path))
        GlobalConsole::writeLine(QStringLiteral("Audiofile \"") + path
                                     + QStringLiteral("\" doesn't exist"),
                                 QDateTime::currentDateTime());
    if (*playOnPathChange.valuePtr) {
        player->setPosition(0);
        player->play();
    }
}

void AudioPlayer::playFromStart()
{
    if (!player)
        return;
    player->setPosition(0);
    player->play();
}

void AudioPlayer::bufferProbed(const QAudioBuffer &buffer)
{
    *volume.valuePtr = PeakLevel::of(buffer.format(), buffer.constData(), buffer.byteCount());
    volume.setEvent();
}
