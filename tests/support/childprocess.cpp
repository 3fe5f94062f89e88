#include "childprocess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

    const QByteArray out
        = stdoutFile.isEmpty() ? QByteArray("/dev/null") : stdoutFile.toLocal8Bit();
    const QByteArray err = stderrFile.toLocal8Bit();
    const bool ownStderr = !stderrFile.isEmpty();
    const pid_t parent = getpid();

    // fork and exec rather than posix_spawn: the child asks to be killed when the test process
    // dies, so a test killed by a time-out leaves no server behind. Only async-signal-safe calls
    // run between fork and exec.
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0)
            _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        if (ownStderr) {
            const int e = open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e < 0)
                _exit(127);
            dup2(e, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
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
