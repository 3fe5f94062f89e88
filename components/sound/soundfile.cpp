#include "soundfile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "audiodevices.h"
#include "metavalues.h"
#include "regularfile.h"
#include "soundfileplayback.h"
#include "soundlevel.h"

namespace {

const QString defaultDevice = QStringLiteral("default");
constexpr int positionIntervalMs = 100;
constexpr qint64 deviceListLifetimeMs = 2000;
constexpr float maximumVolume = 100.0f;

// Asking the server takes a connection to it: the answer is kept for a few seconds, so instances
// made in a row ask once. A write of "device" asks afresh.
QStringList outputDevices(bool fresh = false)
{
    static QStringList cached;
    static QElapsedTimer age;
    if (fresh || !age.isValid() || age.elapsed() >= deviceListLifetimeMs) {
        cached = AudioDevices::outputNames();
        age.start();
    }
    return cached;
}

QString deviceChoices(const QStringList &devices)
{
    QJsonObject special;
    special.insert(QStringLiteral("specialType"), QStringLiteral("StringList"));
    special.insert(QStringLiteral("stringList"),
                   QJsonArray::fromStringList(QStringList { defaultDevice } + devices));
    return QString::fromUtf8(QJsonDocument(special).toJson(QJsonDocument::Compact));
}

// What is wrong with path as a file to play; empty when it names a readable regular file.
QString pathProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file to play: the path is empty");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("\"%1\": no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("\"%1\" is a folder, not a sound file").arg(path);
    // Opening a FIFO waits for a writer, and a device never ends: neither is opened.
    const QString notRegular = RegularFile::notRegular(path);
    if (!notRegular.isEmpty())
        return QStringLiteral("\"%1\" is %2").arg(path, notRegular);
    if (!info.isReadable())
        return QStringLiteral("\"%1\": cannot be read (no permission)").arg(path);
    return QString();
}

} // namespace

SoundFile::SoundFile(QObject *parent)
    : ComponentBase(QStringLiteral("SoundFile"),
                    QStringLiteral("Plays a sound file: pause, seek, gapless loop, output device, "
                                   "and the level as it is heard"),
                    parent)
{
    setIcon(QStringLiteral(":/images/sound-file.svg"));

    registerObject(m_play, QStringLiteral("play"), ObjectBase::Input);
    registerObject(m_pause, QStringLiteral("pause"), ObjectBase::Input);
    registerObject(m_stop, QStringLiteral("stop"), ObjectBase::Input);
    registerObject(m_path, QStringLiteral("path"), ObjectBase::Input);
    m_path.specialType = QStringLiteral(
        "{\"specialType\":\"PickFile:*.wav;*.mp3;*.ogg;*.oga;*.flac;*.opus;*.m4a\"}");
    m_path.setExtFlag(ObjectBase::SpecialType);
    // Written, it seeks; published, it is where playback is.
    registerObject(m_position, QStringLiteral("position"), ObjectBase::Input | ObjectBase::Output);
    m_position.minimum = 0;
    m_position.setExtFlag(ObjectBase::Minimum);

    registerObject(m_loop, QStringLiteral("loop"), ObjectBase::SettingRole);
    MetaValues::setDefault(m_loop);
    registerObject(m_volume, QStringLiteral("volume"), ObjectBase::SettingRole);
    MetaValues::setRange(m_volume, 0.0f, maximumVolume);
    registerObject(m_device, QStringLiteral("device"), ObjectBase::SettingRole);
    m_device.specialType = deviceChoices({});
    m_device.setExtFlag(ObjectBase::SpecialType);
    MetaValues::setDefault(m_device);

    registerObject(m_playing, QStringLiteral("playing"), ObjectBase::Output);
    registerObject(m_duration, QStringLiteral("duration"), ObjectBase::Output);
    registerObject(m_ended, QStringLiteral("ended"), ObjectBase::Output);
    MetaValues::declareEvent(m_ended);
    registerObject(m_peak, QStringLiteral("peak"), ObjectBase::Output);
    *m_peak.valuePtr = float(SoundLevel::silenceDb);
    registerObject(m_rms, QStringLiteral("rms"), ObjectBase::Output);
    *m_rms.valuePtr = float(SoundLevel::silenceDb);
    registerObject(m_error, QStringLiteral("error"), ObjectBase::Output);

    m_positionTimer.setInterval(positionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, [this] {
        if (m_playback)
            publishPosition(m_playback->positionMs());
    });
}

// A host that never called onDestroy() still gets its playback released with the component.
SoundFile::~SoundFile() = default;

void SoundFile::onCreate()
{
    if (m_playback)
        return;
    m_playback = SoundFilePlayback::create();
    SoundFilePlayback *p = m_playback.get();
    connect(p, &SoundFilePlayback::loaded, this, &SoundFile::publishDuration);
    connect(p, &SoundFilePlayback::playingChanged, this, &SoundFile::playingChanged);
    connect(p, &SoundFilePlayback::passEnded, this, &SoundFile::passEnded);
    connect(p, &SoundFilePlayback::level, this, &SoundFile::levelHeard);
    connect(p, &SoundFilePlayback::failed, this, [this](const QString &reason) {
        m_loaded = false;
        setError(QStringLiteral("\"%1\": cannot be played: %2").arg(*m_path.valuePtr, reason));
    });
    // The file is still good: the next play opens the output again.
    connect(p, &SoundFilePlayback::outputFailed, this, [this](const QString &reason) {
        m_outputFailed = true;
        setError(QStringLiteral("\"%1\": cannot be played: %2").arg(*m_path.valuePtr, reason));
    });
    m_playback->setLoop(*m_loop.valuePtr);
    refreshDevices();
    applyVolume();
    applyDevice();
    if (!m_path.valuePtr->isEmpty())
        load();
}

void SoundFile::onDestroy()
{
    m_positionTimer.stop();
    m_playback.reset();
    m_loaded = false;
    m_paused = false;
    m_outputFailed = false;
    if (*m_playing.valuePtr) {
        *m_playing.valuePtr = false;
        m_playing.setEvent();
    }
    setActivity(QString());
}

void SoundFile::objectReceiveEvent(QString name)
{
    if (name == m_volume.name) {
        applyVolume();
        return;
    }
    if (name == m_device.name) {
        refreshDevices(true);
        applyDevice();
        return;
    }
    if (name == m_loop.name) {
        if (m_playback)
            m_playback->setLoop(*m_loop.valuePtr);
        return;
    }
    if (!m_playback)
        return;

    if (name == m_path.name) {
        load();
    } else if (name == m_play.name) {
        // "play" false pauses, so that one switch wired to it plays and pauses.
        if (!*m_play.valuePtr) {
            if (m_playback->isPlaying()) {
                m_paused = true;
                m_playback->pause();
            }
        } else if (!m_loaded) {
            setError(m_error.valuePtr->isEmpty() ? pathProblem(*m_path.valuePtr)
                                                 : *m_error.valuePtr);
        } else {
            resume();
        }
    } else if (name == m_pause.name) {
        if (*m_pause.valuePtr && m_playback->isPlaying()) {
            m_paused = true;
            m_playback->pause();
        } else if (!*m_pause.valuePtr && m_paused && m_loaded) {
            resume();
        }
    } else if (name == m_stop.name) {
        if (*m_stop.valuePtr && m_loaded) {
            m_paused = false;
            const QPointer<SoundFile> alive(this);
            m_playback->stop();
            if (alive)
                publishPosition(0);
        }
    } else if (name == m_position.name) {
        const qint64 duration = m_playback->durationMs();
        qint64 at = std::max(0, *m_position.valuePtr);
        if (duration >= 0)
            at = std::min(at, duration);
        m_playback->seek(at);
        publishPosition(at);
    }
}

// Plays on from where the file is. After its output failed, the error it left is cleared as the
// output is opened again; should that fail too, the new reason follows.
void SoundFile::resume()
{
    m_paused = false;
    if (m_outputFailed) {
        m_outputFailed = false;
        const QPointer<SoundFile> alive(this);
        setError(QString());
        if (!alive || !m_playback)
            return;
    }
    m_playback->play();
}

void SoundFile::load()
{
    // Each publication may end this instance (a host's handler): check before going on.
    const QPointer<SoundFile> alive(this);
    m_loaded = false;
    m_paused = false;
    m_outputFailed = false;
    const bool wasPlaying = m_playback->isPlaying();
    m_playback->close();
    if (alive)
        publishPosition(0);
    if (!alive || !m_playback)
        return;
    const QString problem = pathProblem(*m_path.valuePtr);
    if (!problem.isEmpty()) {
        setError(problem);
        return;
    }
    m_loaded = true;
    setError(QString());
    if (!alive || !m_playback)
        return;
    m_playback->open(*m_path.valuePtr);
    // A new file while one plays takes its place and plays from its start.
    if (alive && m_playback && wasPlaying && m_loaded)
        m_playback->play();
}

void SoundFile::applyVolume()
{
    float volume = *m_volume.valuePtr;
    if (std::isnan(volume)) {
        setError(QStringLiteral("volume: not a number; %1 % kept").arg(m_volume.defaultValue));
        volume = m_volume.defaultValue;
    }
    volume = std::clamp(volume, 0.0f, maximumVolume);
    if (volume != *m_volume.valuePtr) {
        *m_volume.valuePtr = volume;
        m_volume.setEvent();
    }
    if (m_playback)
        m_playback->setVolume(volume / 100.0);
}

void SoundFile::applyDevice()
{
    if (!m_playback)
        return;
    const QString device = *m_device.valuePtr;
    if (device.isEmpty() || device == defaultDevice) {
        m_playback->setDevice(QString());
        return;
    }
    const QStringList devices = outputDevices();
    if (!devices.isEmpty() && !devices.contains(device)) {
        setError(QStringLiteral("output device \"%1\" not found (there are: %2); playing on the "
                                "default")
                     .arg(device, devices.join(QStringLiteral(", "))));
        m_playback->setDevice(QString());
        return;
    }
    m_playback->setDevice(device);
}

void SoundFile::refreshDevices(bool fresh)
{
    m_device.specialType = deviceChoices(outputDevices(fresh));
}

void SoundFile::publishPosition(qint64 ms)
{
    const int value = int(std::clamp<qint64>(ms, 0, INT_MAX));
    *m_position.valuePtr = value;
    m_position.setEvent();
}

void SoundFile::publishDuration()
{
    const qint64 ms = m_playback ? m_playback->durationMs() : -1;
    *m_duration.valuePtr = int(std::clamp<qint64>(ms, 0, INT_MAX));
    m_duration.setEvent();
}

void SoundFile::playingChanged(bool playing)
{
    setActivity(playing ? QStringLiteral("playing") : QString());
    if (playing)
        m_positionTimer.start();
    else
        m_positionTimer.stop();
    const QPointer<SoundFile> alive(this);
    *m_playing.valuePtr = playing;
    m_playing.setEvent();
    if (alive && !playing && m_playback && !m_paused)
        levelHeard(SoundLevel::silenceDb, SoundLevel::silenceDb);
}

// A pulse: true, then false at once, for each pass heard to its end.
void SoundFile::passEnded()
{
    const QPointer<SoundFile> alive(this);
    if (m_playback && !m_playback->isPlaying())
        publishPosition(m_playback->durationMs());
    if (!alive)
        return;
    *m_ended.valuePtr = true;
    m_ended.setEvent();
    if (!alive)
        return;
    *m_ended.valuePtr = false;
    m_ended.setEvent();
}

void SoundFile::levelHeard(double peakDb, double rmsDb)
{
    const QPointer<SoundFile> alive(this);
    *m_peak.valuePtr = float(peakDb);
    *m_rms.valuePtr = float(rmsDb);
    m_peak.setEvent();
    if (alive)
        m_rms.setEvent();
}

void SoundFile::setError(const QString &text)
{
    if (!text.isEmpty())
        log(text);
    if (text == *m_error.valuePtr && text.isEmpty())
        return;
    *m_error.valuePtr = text;
    m_error.setEvent();
}
