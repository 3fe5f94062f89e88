#include "pulseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <sys/stat.h>

#include "unixsocket.h"

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    stop();
}

QString PulseServer::socketPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("pulse.sock")) : QString();
}

bool PulseServer::start(const QString &sinkName)
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vypulse-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    m_sink = sinkName;
    const QString dir = m_dir->path();
    ::chmod(dir.toLocal8Bit().constData(), 0700);
    // The server keeps its state, cookie and runtime files in the private folder.
    qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    qputenv("HOME", dir.toLocal8Bit());
    qputenv("PULSE_SERVER", QByteArray("unix:") + socketPath().toLocal8Bit());
    qunsetenv("PULSE_SINK");
    return startServer();
}

bool PulseServer::restart()
{
    if (!m_dir)
        return start();
    kill();
    return startServer();
}

void PulseServer::kill()
{
    m_recorder.stop();
    m_server.stop(9);
    // A killed server leaves its socket file behind: a client then finds nothing to connect to,
    // and the next server makes its own.
    if (m_dir)
        QFile::remove(socketPath());
}

bool PulseServer::startServer()
{
    const QStringList args {
        QStringLiteral("-n"),
        QStringLiteral("--daemonize=no"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--disallow-exit"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--log-target=stderr"),
        QStringLiteral("-L"),
        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socketPath()),
        QStringLiteral("-L"),
        QStringLiteral("module-null-sink sink_name=%1 rate=48000").arg(m_sink),
    };
    if (!m_server.start(QStringLiteral("pulseaudio"), args, QString(),
                        m_dir->filePath(QStringLiteral("pulseaudio.log"))))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && m_server.isRunning()) {
        if (unixSocketAccepts(socketPath())
            && pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") })
                   .contains(m_sink)) {
            pactl({ QStringLiteral("set-default-sink"), m_sink });
            return true;
        }
        QThread::msleep(50);
    }
    QFile log(m_dir->filePath(QStringLiteral("pulseaudio.log")));
    if (log.open(QIODevice::ReadOnly))
        qWarning("PulseServer: server did not start:\n%s", log.readAll().constData());
    m_server.stop();
    return false;
}

void PulseServer::stop()
{
    m_recorder.stop();
    m_server.stop();
}

bool PulseServer::isRunning()
{
    return m_server.isRunning();
}

QString PulseServer::pactl(const QStringList &arguments) const
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool PulseServer::startRecorder(int latencyMs, int channels)
{
    if (!m_dir || channels < 1 || channels > 2)
        return false;
    m_recorder.stop();
    m_channels = channels;
    const QString file = m_dir->filePath(QStringLiteral("monitor.raw"));
    if (!m_recorder.start(QStringLiteral("parec"),
                          { QStringLiteral("--latency-msec=%1").arg(latencyMs),
                            QStringLiteral("-d"), m_sink + QStringLiteral(".monitor"),
                            QStringLiteral("--format=s16le"),
                            QStringLiteral("--rate=%1").arg(recordRate),
                            QStringLiteral("--channels=%1").arg(channels) },
                          file, m_dir->filePath(QStringLiteral("parec.log"))))
        return false;
    QThread::msleep(200);
    if (!m_recorder.isRunning())
        return false;
    // The sink takes up the recorder's low latency only once something has played through it;
    // until then the first stream of a test can stall. A short stretch of silence settles it.
    const QString silence = m_dir->filePath(QStringLiteral("silence.raw"));
    QFile zeros(silence);
    if (!zeros.open(QIODevice::WriteOnly) || zeros.write(QByteArray(recordRate / 5 * 2, 0)) < 0)
        return false;
    zeros.close();
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 { QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=%1").arg(recordRate), QStringLiteral("--channels=1"),
                   QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), m_sink, silence });
    if (!player.waitForFinished(10000) || player.exitCode() != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (recordedCount() == 0 && timer.elapsed() < 5000)
        QThread::msleep(20);
    return recordedCount() > 0 && m_recorder.isRunning();
}

void PulseServer::stopRecorder()
{
    m_recorder.stop(2);
}

QVector<qint16> PulseServer::recordedSamples(int channel) const
{
    QVector<qint16> samples;
    if (!m_dir || channel < 0 || channel >= m_channels)
        return samples;
    QFile f(m_dir->filePath(QStringLiteral("monitor.raw")));
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray bytes = f.readAll();
    const int frameBytes = 2 * m_channels;
    samples.resize(bytes.size() / frameBytes);
    for (int i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], bytes.constData() + i * frameBytes + 2 * channel, 2);
    return samples;
}

int PulseServer::recordedCount() const
{
    return m_dir
        ? int(QFileInfo(m_dir->filePath(QStringLiteral("monitor.raw"))).size() / (2 * m_channels))
        : 0;
}

QVector<Pcm::Segment> PulseServer::soundSince(int mark) const
{
    return Pcm::soundSegments(recordedSamples().mid(mark), recordRate);
}

double PulseServer::msRecordedSince(int mark) const
{
    return (recordedCount() - mark) * 1000.0 / recordRate;
}
