#include "regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that is not regular is, in the words of the reasons.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("of an unknown kind");
}

// The reason the file of this status is not taken; empty when it is.
QString statusProblem(const struct stat &status, qint64 maxBytes)
{
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file (%1)").arg(kindOf(status.st_mode));
    if (maxBytes >= 0 && qint64(status.st_size) > maxBytes)
        return QStringLiteral("too large (%1, at most %2)")
            .arg(RegularFile::sizeText(status.st_size), RegularFile::sizeText(maxBytes));
    return QString();
}

} // namespace

QString RegularFile::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char *units[] = { "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
    int unit = 0;
    double size = double(bytes) / 1024;
    while (size >= 1024 && unit < 5) {
        size /= 1024;
        ++unit;
    }
    // Rounded up to a tenth, so that a file one byte over a limit never reads as the limit.
    const double tenths = std::ceil(size * 10 - 1e-9);
    QString text = QString::number(tenths / 10, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString RegularFile::problem(const QString &path, qint64 maxBytes)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return qt_error_string(errno);
    return statusProblem(status, maxBytes);
}

QString RegularFile::notRegular(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return statusProblem(status, -1);
}

bool RegularFile::read(const QString &path, qint64 maxBytes, QByteArray *content, QString *why)
{
    content->clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        *why = qt_error_string(errno);
        return false;
    }
    *why = statusProblem(status, maxBytes);
    if (!why->isEmpty())
        return false;

    // Looked at once more once open, in case the path was replaced in between: without O_NONBLOCK
    // the open itself would wait on a FIFO put there.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = qt_error_string(errno);
        return false;
    }
    bool ok = ::fstat(fd, &status) == 0;
    if (!ok)
        *why = qt_error_string(errno);
    else
        *why = statusProblem(status, maxBytes);
    ok = ok && why->isEmpty();

    // A file that grows while it is read still stops one byte past the limit.
    const qint64 limit = maxBytes < 0 ? qint64(INT_MAX) : std::min(maxBytes, qint64(INT_MAX));
    if (ok)
        content->reserve(int(std::min(qint64(status.st_size), limit) + 1));
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = qt_error_string(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (qint64(content->size()) + n > limit) {
            *why = QStringLiteral("too large (more than %1)").arg(sizeText(limit));
            ok = false;
            break;
        }
        content->append(buffer, int(n));
    }
    ::close(fd);
    if (!ok)
        content->clear();
    return ok;
}
