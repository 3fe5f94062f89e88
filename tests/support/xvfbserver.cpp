#include "xvfbserver.h"

#include <QByteArray>
#include <QDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Under the sanitizers on a loaded machine the server takes a while to come up; the wait ends as
// soon as it reports its display or exits.
constexpr int startTimeoutMs = 60000;

// Reads the display number the server writes to the pipe ("99\n") once it accepts connections.
// Empty when the pipe closes first (the server exited) or nothing comes in time.
QByteArray readDisplayNumber(int fd)
{
    QByteArray text;
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, startTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return QByteArray();
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QByteArray();
        text.append(buf, int(n));
        const int end = text.indexOf('\n');
        if (end >= 0)
            return text.left(end);
    }
}

} // namespace

bool XvfbServer::start(int width, int height, const QString &display)
{
    if (m_process.isRunning())
        return true;
    // The write end is the one descriptor the server inherits on purpose; the read end stays here.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qWarning("XvfbServer: no pipe: %s", strerror(errno));
        return false;
    }
    ::fcntl(fds[1], F_SETFD, 0);
    const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
    // With a display given the server still reports it through the pipe once it accepts
    // connections. Without -noreset a server whose last client leaves would start afresh, with
    // the pointer back in the middle, under a test whose own process holds no connection.
    QStringList arguments;
    if (!display.isEmpty())
        arguments << display;
    arguments << QStringLiteral("-displayfd") << QString::number(fds[1])
              << QStringLiteral("-screen") << QStringLiteral("0") << screen
              << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-noreset");
    const bool started = m_process.start(QStringLiteral("Xvfb"), arguments, QString(),
                                         QStringLiteral("/dev/null"));
    // Closed here, the pipe reports end of file as soon as the server exits.
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        qWarning("XvfbServer: could not start Xvfb");
        return false;
    }
    const QByteArray number = readDisplayNumber(fds[0]);
    ::close(fds[0]);
    bool ok = false;
    number.toUInt(&ok);
    if (!ok) {
        qWarning("XvfbServer: Xvfb reported no display (it exited or did not come up)");
        m_process.stop();
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

void XvfbServer::stop()
{
    m_process.stop();
    m_display.clear();
}

void XvfbServer::kill()
{
    m_process.stop(SIGKILL);
}
