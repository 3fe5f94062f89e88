#ifndef CPUTIME_H
#define CPUTIME_H

#include <QByteArray>
#include <QString>

#include <vector>

// Processor time, user and system together, in seconds.
class CpuTime
{
public:
    // Of this process so far.
    static double ofThisProcess();

    // Runs a program (found on PATH; argv holds its name first, then its arguments) to its end
    // and gives the processor time it used, or -1 with the reason when it could not be started or
    // failed.
    static double ofChild(const std::vector<QByteArray> &argv, QString *error);
};

#endif // CPUTIME_H
