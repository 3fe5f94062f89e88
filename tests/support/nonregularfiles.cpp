#include "nonregularfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

NonRegularFiles::~NonRegularFiles()
{
    if (m_writer.joinable()) {
        // The writer waits in open() for a reader: this one lets it through to see the stop.
        m_stopping = true;
        const int fd = ::open(QFile::encodeName(fifo()).constData(), O_RDONLY | O_NONBLOCK);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
    }
    if (m_socketFd >= 0)
        ::close(m_socketFd);
}

bool NonRegularFiles::make()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("folder"))) {
        qWarning() << "NonRegularFiles: no folder";
        return false;
    }

    const QByteArray fifoName = QFile::encodeName(fifo());
    if (::mkfifo(fifoName.constData(), 0600) != 0) {
        qWarning() << "NonRegularFiles: mkfifo:" << std::strerror(errno);
        return false;
    }
    m_writer = std::thread([this, fifoName] {
        for (;;) {
            const int fd = ::open(fifoName.constData(), O_WRONLY);
            if (fd < 0 && errno == EINTR)
                continue;
            if (m_stopping || fd < 0) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            ++m_fifoOpens;
            ::close(fd);
        }
    });

    const QByteArray socketName = QFile::encodeName(socket());
    sockaddr_un address {};
    if (size_t(socketName.size()) >= sizeof address.sun_path) {
        qWarning() << "NonRegularFiles: the socket's path is too long:" << socketName;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    m_socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socketFd < 0
        || ::bind(m_socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_socketFd, 1) != 0) {
        qWarning() << "NonRegularFiles: socket:" << std::strerror(errno);
        return false;
    }
    return true;
}

QString NonRegularFiles::path(const QString &kind) const
{
    if (kind == QLatin1String("fifo"))
        return fifo();
    if (kind == QLatin1String("socket"))
        return socket();
    if (kind == QLatin1String("folder"))
        return folder();
    if (kind == QLatin1String("zero"))
        return zero();
    return QString();
}
