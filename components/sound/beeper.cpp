#include "beeper.h"

#include <QTimer>

Beeper::Beeper(QObject *parent)
    : ToneGeneratorBase(parent)
{
    setName(QStringLiteral("Beeper"));
    *description.valuePtr = QStringLiteral("Beeper");
    description.setEvent();
}

Beeper::~Beeper()
{
    delete durationTimer;
}

// The timer repeats; its handler stops it first, so every start gives one time-out.
void Beeper::onCreate()
{
    if (!durationTimer) {
        durationTimer = new QTimer;
        connect(
            durationTimer, &QTimer::timeout, durationTimer, [this] { durationElapsed(); },
            Qt::DirectConnection);
    }
    // A beep that a "trigger" started before the timer existed ends "duration" ms from now.
    if (isPlaying() && *trigger.valuePtr)
        durationTimer->start(*duration.valuePtr);
}

void Beeper::onDestroy()
{
    if (durationTimer)
        durationTimer->stop();
    stopPlayback();
}

void Beeper::objectReceiveEvent(QString name)
{
    if (name != QLatin1String("trigger"))
        return;
    if (*trigger.valuePtr) {
        startPlayback();
        // A running timer starts over: the beep ends "duration" ms after the last true.
        if (durationTimer)
            durationTimer->start(*duration.valuePtr);
    } else {
        if (durationTimer)
            durationTimer->stop();
        stopPlayback();
    }
}

void Beeper::durationElapsed()
{
    durationTimer->stop();
    stopPlayback();
}
