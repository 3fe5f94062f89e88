#include "tonegeneratorbase.h"

#include <QDateTime>
#include <QTimer>

#include "globalconsole.h"
#include "sinetonesource.h"

namespace {

// A burst of underruns ends after this long without one; its line is written then.
constexpr int burstQuietMs = 1000;
// A machine that stays too busy gets a line this often all the same.
constexpr int burstLongestMs = 10000;

} // namespace

ToneGeneratorBase::ToneGeneratorBase(QObject *parent)
    : ComponentBase(parent)
    , m_volume(50.0f)
    , m_freq(440.0f)
    , m_duration(0)
    , m_trigger(false)
    , m_source(std::make_shared<SineToneSource>())
{
    const ToneOutput::Handlers handlers { [this] { outputStopped(); }, [this] { noteUnderrun(); } };
    // VY_TONE_OUTPUT=qt takes Qt's output even where a server answers, to compare the two.
    if (qgetenv("VY_TONE_OUTPUT") != "qt")
        m_output = createPulseToneOutput(this, handlers, m_source);
    if (!m_output)
        m_output = createQtToneOutput(this, handlers, m_source);
    m_source->setTone(*m_freq.valuePtr, *m_volume.valuePtr);

    registerObject(m_volume, QStringLiteral("volume"), ObjectBase::SettingRole);
    registerObject(m_freq, QStringLiteral("freq"), ObjectBase::SettingRole);
    registerObject(m_duration, QStringLiteral("duration"), ObjectBase::SettingRole);
    registerObject(m_trigger, QStringLiteral("trigger"), ObjectBase::Input);
}

ToneGeneratorBase::~ToneGeneratorBase()
{
    // A burst still being counted is reported all the same.
    if (m_burstUnderruns > 0)
        reportUnderruns();
}

void ToneGeneratorBase::objectReceiveEvent(QString name)
{
    if ((name == QLatin1String("freq") || name == QLatin1String("volume"))
        && m_source->setTone(*m_freq.valuePtr, *m_volume.valuePtr))
        m_output->sourceChanged();
}

void ToneGeneratorBase::startPlayback(int lengthMs)
{
    // A stream about to open takes the values up anyway.
    m_source->setTone(*m_freq.valuePtr, *m_volume.valuePtr);
    setActivity(m_output->start(typeName(), lengthMs) ? QStringLiteral("playing") : QString());
}

void ToneGeneratorBase::stopPlayback()
{
    m_output->stop();
    setActivity(QString());
}

void ToneGeneratorBase::finishPlayback()
{
    m_output->finish();
    setActivity(QString());
}

void ToneGeneratorBase::playbackNotify()
{
    m_output->refill();
}

void ToneGeneratorBase::outputStopped()
{
    setActivity(QString());
}

void ToneGeneratorBase::noteUnderrun()
{
    if (!m_burstTimer) {
        m_burstTimer = std::make_unique<QTimer>();
        m_burstTimer->setSingleShot(true);
        connect(m_burstTimer.get(), &QTimer::timeout, this, &ToneGeneratorBase::reportUnderruns);
    }
    if (m_burstUnderruns == 0)
        m_burstClock.start();
    ++m_burstUnderruns;
    m_burstSpanMs = m_burstClock.elapsed();
    if (m_burstSpanMs >= burstLongestMs)
        reportUnderruns();
    else
        m_burstTimer->start(burstQuietMs);
}

// One console line per burst, so a user knows why a tone broke.
void ToneGeneratorBase::reportUnderruns()
{
    m_burstTimer->stop();
    if (m_burstUnderruns == 0)
        return;
    const QString name = *instanceName.valuePtr;
    QString text = typeName();
    if (!name.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(name);
    if (m_burstUnderruns == 1)
        text += QStringLiteral(": the sound broke off once");
    else
        text += QStringLiteral(": the sound broke off %1 times within %2 s")
                    .arg(m_burstUnderruns)
                    .arg(m_burstSpanMs / 1000.0, 0, 'f', 1);
    text += QStringLiteral(": the output ran dry (%1, %2 ms queued)")
                .arg(m_output->backendName())
                .arg(m_output->queueMs());
    m_burstUnderruns = 0;
    GlobalConsole::writeLine(text, QDateTime::currentDateTime());
}
