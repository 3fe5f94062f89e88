#include "tonegenerator.h"

#include <QTimer>

ToneGenerator::ToneGenerator(QObject *parent)
    : ToneGeneratorBase(parent)
    , delay(0)
{
    registerObject(delay, QStringLiteral("delay"), ObjectBase::SettingRole);
    setName(QStringLiteral("ToneGenerator"));
    *description.valuePtr = QStringLiteral("Tone generator");
    description.setEvent();
}

ToneGenerator::~ToneGenerator()
{
    delete delayTimer;
    delete durationTimer;
}

// The timers repeat; each handler stops its own timer first, so every start gives one time-out.
void ToneGenerator::onCreate()
{
    if (!delayTimer) {
        delayTimer = new QTimer;
        connect(
            delayTimer, &QTimer::timeout, delayTimer, [this] { delayElapsed(); },
            Qt::DirectConnection);
    }
    if (!durationTimer) {
        durationTimer = new QTimer;
        connect(
            durationTimer, &QTimer::timeout, durationTimer, [this] { durationElapsed(); },
            Qt::DirectConnection);
    }
    // A "trigger" that came before the timers existed started the sound only; the pattern
    // begins now.
    if (isPlaying() && *trigger.valuePtr && *delay.valuePtr != 0)
        durationTimer->start(*duration.valuePtr);
}

void ToneGenerator::onDestroy()
{
    if (delayTimer)
        delayTimer->stop();
    if (durationTimer)
        durationTimer->stop();
    stopPlayback();
}

void ToneGenerator::objectReceiveEvent(QString name)
{
    if (name != QLatin1String("trigger"))
        return;
    if (*trigger.valuePtr) {
        startPlayback();
        // A running delayTimer is left alone: it still fires and starts the next tone.
        if (*delay.valuePtr != 0 && durationTimer)
            durationTimer->start(*duration.valuePtr);
    } else {
        if (delayTimer)
            delayTimer->stop();
        if (durationTimer)
            durationTimer->stop();
        stopPlayback();
    }
}

void ToneGenerator::delayElapsed()
{
    delayTimer->stop();
    startPlayback();
    durationTimer->start(*duration.valuePtr);
}

void ToneGenerator::durationElapsed()
{
    durationTimer->stop();
    stopPlayback();
    delayTimer->start(*delay.valuePtr);
}
