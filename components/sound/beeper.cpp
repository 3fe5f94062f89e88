#include "beeper.h"

#include <QTimer>

Beeper::Beeper(QObject *parent)
    : ToneGeneratorBase(parent)
{
    setName(QStringLiteral("Beeper"));
    *description.valuePtr = QStringLiteral("Beeper");
    description.setEvent();
}

Beeper::~Beeper() = default;

// The timer repeats; its handler stops it first, so every start gives one time-out.
void Beeper::onCreate()
{
    if (!m_durationTimer) {
        m_durationTimer = std::make_unique<QTimer>();
        // Coarse timers may fire 5 % early, which would cut the beep short.
        m_durationTimer->setTimerType(Qt::PreciseTimer);
        connect(
            m_durationTimer.get(), &QTimer::timeout, m_durationTimer.get(),
            [this] { durationElapsed(); }, Qt::DirectConnection);
    }
    // A beep that a "trigger" started before the timer existed ends "duration" ms from now.
    if (isPlaying() && *m_trigger.valuePtr)
        m_durationTimer->start(*m_duration.valuePtr);
}

void Beeper::onDestroy()
{
    if (m_durationTimer)
        m_durationTimer->stop();
    stopPlayback();
}

void Beeper::objectReceiveEvent(QString name)
{
    ToneGeneratorBase::objectReceiveEvent(name);
    if (name != QLatin1String("trigger"))
        return;
    if (*m_trigger.valuePtr) {
        // The output ends the beep itself after "duration", so that it is as long as asked
        // however late the timer fires; the timer then closes the stream.
        startPlayback(m_durationTimer ? *m_duration.valuePtr : 0);
        // A running timer starts over: the beep ends "duration" ms after the last true.
        if (m_durationTimer)
            m_durationTimer->start(*m_duration.valuePtr);
    } else {
        if (m_durationTimer)
            m_durationTimer->stop();
        stopPlayback();
    }
}

void Beeper::durationElapsed()
{
    m_durationTimer->stop();
    finishPlayback();
}
