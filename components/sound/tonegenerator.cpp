#include "tonegenerator.h"

#include <QTimer>

ToneGenerator::ToneGenerator(QObject *parent)
    : ToneGeneratorBase(parent)
    , m_delay(0)
{
    registerObject(m_delay, QStringLiteral("delay"), ObjectBase::SettingRole);
    setName(QStringLiteral("ToneGenerator"));
    *description.valuePtr = QStringLiteral("Tone generator");
    description.setEvent();
}

ToneGenerator::~ToneGenerator() = default;

// The timers repeat; each handler stops its own timer first, so every start gives one time-out.
void ToneGenerator::onCreate()
{
    if (!m_delayTimer) {
        m_delayTimer = std::make_unique<QTimer>();
        // Coarse timers may fire 5 % early, which would cut tones and pauses short.
        m_delayTimer->setTimerType(Qt::PreciseTimer);
        connect(
            m_delayTimer.get(), &QTimer::timeout, m_delayTimer.get(), [this] { delayElapsed(); },
            Qt::DirectConnection);
    }
    if (!m_durationTimer) {
        m_durationTimer = std::make_unique<QTimer>();
        m_durationTimer->setTimerType(Qt::PreciseTimer);
        connect(
            m_durationTimer.get(), &QTimer::timeout, m_durationTimer.get(),
            [this] { durationElapsed(); }, Qt::DirectConnection);
    }
    // A "trigger" that came before the timers existed started the sound only; the pattern
    // begins now.
    if (isPlaying() && *m_trigger.valuePtr && *m_delay.valuePtr != 0)
        m_durationTimer->start(*m_duration.valuePtr);
}

void ToneGenerator::onDestroy()
{
    if (m_delayTimer)
        m_delayTimer->stop();
    if (m_durationTimer)
        m_durationTimer->stop();
    stopPlayback();
}

void ToneGenerator::objectReceiveEvent(QString name)
{
    ToneGeneratorBase::objectReceiveEvent(name);
    if (name != QLatin1String("trigger"))
        return;
    if (*m_trigger.valuePtr) {
        // A tone of a pattern ends by itself after "duration", as long as asked however late
        // the timer fires; the timer then closes the stream and starts the pause.
        const bool pattern = *m_delay.valuePtr != 0 && m_durationTimer;
        startPlayback(pattern ? *m_duration.valuePtr : 0);
        // A running delay timer is left alone: it still fires and starts the next tone.
        if (pattern)
            m_durationTimer->start(*m_duration.valuePtr);
    } else {
        if (m_delayTimer)
            m_delayTimer->stop();
        if (m_durationTimer)
            m_durationTimer->stop();
        stopPlayback();
    }
}

void ToneGenerator::delayElapsed()
{
    m_delayTimer->stop();
    startPlayback(*m_duration.valuePtr);
    m_durationTimer->start(*m_duration.valuePtr);
}

void ToneGenerator::durationElapsed()
{
    m_durationTimer->stop();
    finishPlayback();
    m_delayTimer->start(*m_delay.valuePtr);
}
