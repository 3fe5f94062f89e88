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
#include "regularfile.h"

AudioPlayer::AudioPlayer(QObject *parent)
    : ComponentBase(QStringLiteral("AudioPlayer"), QStringLiteral("Plays WAV and MP3 files"),
                    parent)
{
    setIcon(QStringLiteral(":/images/music.svg"));

    registerObject(m_play, QStringLiteral("play"), ObjectBase::Input);

    registerObject(m_path, QStringLiteral("path"), ObjectBase::Input);
    m_path.setInteger(0);

    registerObject(m_audiobytes, QStringLiteral("audiobytes"), ObjectBase::Input);

    registerObject(m_volume, QStringLiteral("volume"), ObjectBase::Output);
    m_volume.defaultValue = 0.0;
    *m_volume.valuePtr = 0.0;
    m_volume.setExtFlag(ObjectBase::Default);
    m_volume.setInteger(0);

    registerObject(m_pathAudio, QStringLiteral("pathAudio"), ObjectBase::SettingRole);
    m_pathAudio.specialType = QStringLiteral("{\"specialType\":\"PickFile:*.wav;*.mp3\"}");
    m_pathAudio.setExtFlag(ObjectBase::SpecialType);

    registerObject(m_playOnPathChange, QStringLiteral("playOnPathChange"), ObjectBase::SettingRole);
    m_playOnPathChange.defaultValue = true;
    *m_playOnPathChange.valuePtr = true;
    m_playOnPathChange.setExtFlag(ObjectBase::Default);
}

// A host that never called onDestroy() still gets its player released with the component.
AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::onCreate()
{
    // Each working life gets its own player. The probe is made once and only moved to the new
    // player, so a component created again after onDestroy() keeps exactly one probe and one
    // connection to the level handler.
    m_player.reset();
    m_player = std::make_unique<QMediaPlayer>(nullptr);
    connect(m_player.get(), &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
        setActivity(state == QMediaPlayer::PlayingState ? QStringLiteral("playing") : QString());
    });
    if (!m_probe) {
        m_probe = new QAudioProbe(this);
        connect(m_probe, &QAudioProbe::audioBufferProbed, this, &AudioPlayer::bufferProbed);
    }
    m_probe->setSource(m_player.get());
}

void AudioPlayer::onDestroy()
{
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    setActivity(QString());
}

void AudioPlayer::objectReceiveEvent(QString name)
{
    qDebug() << "Audio receive" << name;
    if (name == m_path.name) {
        *m_pathAudio.valuePtr = *m_path.valuePtr;
        m_pathAudio.setEvent();
        loadMedia(*m_path.valuePtr);
    } else if (name == m_pathAudio.name) {
        loadMedia(*m_pathAudio.valuePtr);
    } else if (name == m_play.name) {
        if (*m_play.valuePtr)
            playFromStart();
        else if (m_player)
            m_player->stop();
    }
}

void AudioPlayer::loadMedia(const QString &path)
{
    if (!m_player)
        return;
    m_player->stop();
    // A path that names no regular file is not handed to the player: it would open a FIFO on this
    // thread and wait there for a writer, or read a device for ever. It is reported as a missing
    // file is, and the player is left without media.
    const QString notRegular = RegularFile::notRegular(path);
    if (!notRegular.isEmpty()) {
        m_player->setMedia(QMediaContent());
        GlobalConsole::writeLine(QStringLiteral("Audiofile \"") + path + QStringLiteral("\" is ")
                                     + notRegular,
                                 QDateTime::currentDateTime());
        return;
    }
    m_player->setMedia(QMediaContent(QUrl::fromLocalFile(path)));
    // A missing file is reported once here; the media stays set and the player is started anyway,
    // leaving the player's own error to the player.
    if (!QFile::exists(path))
        GlobalConsole::writeLine(QStringLiteral("Audiofile \"") + path
                                     + QStringLiteral("\" doesn't exist"),
                                 QDateTime::currentDateTime());
    if (*m_playOnPathChange.valuePtr) {
        m_player->setPosition(0);
        m_player->play();
    }
}

void AudioPlayer::playFromStart()
{
    if (!m_player)
        return;
    m_player->setPosition(0);
    m_player->play();
}

void AudioPlayer::bufferProbed(const QAudioBuffer &buffer)
{
    *m_volume.valuePtr = PeakLevel::of(buffer.format(), buffer.constData(), buffer.byteCount());
    m_volume.setEvent();
}
