#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A service process of a test: started with fork and exec (usable before any Qt application object
// exists), killed by the system if the test process dies, stopped with SIGTERM (SIGKILL after a
// grace period) and always reaped.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Standard output goes to stdoutFile when given, else to /dev/null; standard error to
    // stderrFile when given, else to this process's standard error.
    bool start(const QString &program, const QStringList &arguments,
               const QString &stdoutFile = QString(), const QString &stderrFile = QString());
    // Sends signal (SIGTERM by default) and waits up to graceMs for the exit, then SIGKILLs.
    void stop(int signal = 15, int graceMs = 3000);
    bool isRunning();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
