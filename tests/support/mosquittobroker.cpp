#include "mosquittobroker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <csignal>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        qWarning("%s did not finish", qPrintable(program));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

} // namespace

MosquittoBroker::MosquittoBroker()
    : m_dir(new QTemporaryDir)
{ }

MosquittoBroker::~MosquittoBroker()
{
    m_process.stop(SIGKILL);
}

QString MosquittoBroker::dir() const
{
    return m_dir->path();
}

QString MosquittoBroker::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

QString MosquittoBroker::log() const
{
    QFile file(filePath(QStringLiteral("broker.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

bool MosquittoBroker::start(const QStringList &extraConfig, const QStringList &readyArguments)
{
    if (!m_dir->isValid())
        return false;
    m_extra = extraConfig;
    m_readyArguments = readyArguments;
    // Another process may take the port between the probe and the broker: try a few.
    for (int i = 0; i < 5; ++i) {
        m_port = freePort();
        if (m_port && startOnPort())
            return true;
        m_process.stop(SIGKILL);
    }
    return false;
}

bool MosquittoBroker::startOnPort()
{
    QStringList lines { QStringLiteral("listener %1 127.0.0.1").arg(m_port) };
    lines << m_extra;
    bool anonymousSet = false;
    for (const QString &line : qAsConst(m_extra))
        anonymousSet = anonymousSet || line.startsWith(QLatin1String("allow_anonymous"));
    if (!anonymousSet)
        lines << QStringLiteral("allow_anonymous true");
    // Tests run as root; the broker would switch to its own user, who cannot enter the folder.
    lines << QStringLiteral("persistence false") << QStringLiteral("log_dest stdout")
          << QStringLiteral("log_type all") << QStringLiteral("user root");
    const QString config = filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    if (!m_process.start(QStringLiteral("mosquitto"), { QStringLiteral("-c"), config },
                         filePath(QStringLiteral("broker.log")),
                         filePath(QStringLiteral("broker.err"))))
        return false;
    return waitReady();
}

bool MosquittoBroker::waitReady()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && m_process.isRunning()) {
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"),
                  QStringList { QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-t"),
                                QStringLiteral("$SYS/broker/version"), QStringLiteral("-C"),
                                QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("3") }
                      + m_readyArguments);
        if (sub.waitForFinished(5000) && sub.exitStatus() == QProcess::NormalExit
            && sub.exitCode() == 0)
            return true;
        if (sub.state() != QProcess::NotRunning) {
            sub.kill();
            sub.waitForFinished();
        }
        QThread::msleep(50);
    }
    return false;
}

void MosquittoBroker::kill()
{
    m_process.stop(SIGKILL);
}

void MosquittoBroker::stop()
{
    m_process.stop(SIGTERM);
}

bool MosquittoBroker::restart()
{
    kill();
    // The old socket is gone with the process; the port is ours again.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (startOnPort())
            return true;
        m_process.stop(SIGKILL);
        QThread::msleep(100);
    }
    return false;
}

bool MosquittoBroker::isRunning()
{
    return m_process.isRunning();
}

bool MosquittoBroker::writePasswordFile(const QString &fileName, const QString &user,
                                        const QString &password)
{
    return runTool(
        QStringLiteral("mosquitto_passwd"),
        { QStringLiteral("-c"), QStringLiteral("-b"), filePath(fileName), user, password });
}

bool MosquittoBroker::writeCertificate(const QString &certName, const QString &keyName,
                                       const QString &commonName)
{
    return runTool(QStringLiteral("openssl"),
                   { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                     QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                     filePath(keyName), QStringLiteral("-out"), filePath(certName) });
}
