#include "ptypair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    stop();
}

// The link names carry the folder's random part: the serial library takes a lock named after
// the port's file name, and tests of two build trees may run at the same time.
QString PtyPair::nearPath() const
{
    return m_dir ? m_dir->filePath(QFileInfo(m_dir->path()).fileName() + QStringLiteral("-near"))
                 : QString();
}

QString PtyPair::farPath() const
{
    return m_dir ? m_dir->filePath(QFileInfo(m_dir->path()).fileName() + QStringLiteral("-far"))
                 : QString();
}

bool PtyPair::start()
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vypty-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    return startSocat();
}

bool PtyPair::restart()
{
    if (!m_dir)
        return start();
    stop();
    return startSocat();
}

bool PtyPair::startSocat()
{
    // Links left by a socat that could not clean up would make it refuse the paths.
    QFile::remove(nearPath());
    QFile::remove(farPath());
    const QString side = QStringLiteral("pty,raw,echo=0,link=%1");
    if (!m_socat.start(QStringLiteral("socat"), { side.arg(nearPath()), side.arg(farPath()) },
                       QString(), m_dir->filePath(QStringLiteral("socat.log"))))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && m_socat.isRunning()) {
        // exists() follows the links: both devices are there.
        if (QFileInfo::exists(nearPath()) && QFileInfo::exists(farPath())) {
            m_nearDevice = QFileInfo(nearPath()).canonicalFilePath();
            m_farFd = ::open(farPath().toLocal8Bit().constData(),
                             O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (m_farFd >= 0)
                return true;
            break;
        }
        QThread::msleep(10);
    }
    m_socat.stop();
    return false;
}

void PtyPair::stop()
{
    if (m_farFd >= 0) {
        ::close(m_farFd);
        m_farFd = -1;
    }
    m_socat.stop();
}

bool PtyPair::isRunning()
{
    return m_socat.isRunning();
}

bool PtyPair::nearOpenHere() const
{
    if (m_nearDevice.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries
        = fds.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    // A device that went away while still open is shown with " (deleted)" appended.
    const QString gone = m_nearDevice + QStringLiteral(" (deleted)");
    for (const QString &entry : entries) {
        char buffer[512];
        const ssize_t n
            = ::readlink(fds.filePath(entry).toLocal8Bit().constData(), buffer, sizeof buffer);
        const QString target = QString::fromLocal8Bit(buffer, n > 0 ? int(n) : 0);
        if (target == m_nearDevice || target == gone)
            return true;
    }
    return false;
}

bool PtyPair::nearSettings(struct termios *settings) const
{
    const int fd = ::open(nearPath().toLocal8Bit().constData(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::tcgetattr(fd, settings) == 0;
    ::close(fd);
    return ok;
}

QByteArray PtyPair::readFar(int count, int timeoutMs)
{
    QByteArray received;
    if (m_farFd < 0)
        return received;
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (received.size() < count && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pollfd p { m_farFd, POLLIN, 0 };
        if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = ::read(
            m_farFd, buffer, size_t(qMin<qint64>(qint64(sizeof buffer), count - received.size())));
        if (n > 0)
            received.append(buffer, int(n));
    }
    return received;
}

qint64 PtyPair::writeFar(const QByteArray &bytes, int timeoutMs)
{
    if (m_farFd < 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    while (written < bytes.size() && timer.elapsed() < timeoutMs) {
        const ssize_t n = ::write(m_farFd, bytes.constData() + written,
                                  size_t(qMin<qint64>(bytes.size() - written, 4096)));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // The way to the near end is full: let the code under test take its share.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pollfd p { m_farFd, POLLOUT, 0 };
        ::poll(&p, 1, 10);
    }
    return written;
}
