#include "xvfbserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "unixsocket.h"

bool XvfbServer::start(int width, int height)
{
    for (int n = 90; n < 400; ++n) {
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(lock) || QFile::exists(socket))
            continue;
        const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
        if (!m_process.start(QStringLiteral("Xvfb"),
                             {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")},
                             QString(), QStringLiteral("/dev/null")))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && m_process.isRunning()) {
            if (unixSocketAccepts(socket)) {
                m_display = QStringLiteral(":%1").arg(n);
                return true;
            }
            QThread::msleep(20);
        }
        // Lost a race for this display, or the server did not come up: try the next one.
        m_process.stop();
    }
    return false;
}

void XvfbServer::stop()
{
    m_process.stop();
    m_display.clear();
}
