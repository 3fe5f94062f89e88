#include "recordingwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "pulseserver.h"

void RecordingWait::until(PulseServer &pulse, int mark, double ms)
{
    QElapsedTimer timer;
    timer.start();
    while (pulse.msRecordedSince(mark) < ms && timer.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}
