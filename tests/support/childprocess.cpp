#include "childprocess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QString &stdoutFile, const QString &stderrFile)
{
    if (m_pid > 0)
        return false;
    QVector<QByteArray> storage;
    storage.append(program.toLocal8Bit());
    for (const QString &a : arguments)
        storage.append(a.toLocal8Bit());
    QVector<char *> argv;
    for (QByteArray &s : storage)
        argv.append(s.data());
    argv.append(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = stdoutFile.isEmpty() ? QByteArray("/dev/null") : stdoutFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray err = stderrFile.toLocal8Bit();
    if (!stderrFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, so that a terminal's signals do not reach it twice.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    m_pid = pid;
    return true;
}

bool ChildProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop(int signal, int graceMs)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    QElapsedTimer timer;
    timer.start();
    while (isRunning()) {
        if (timer.elapsed() > graceMs) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            break;
        }
        QThread::msleep(5);
    }
}
