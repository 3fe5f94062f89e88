#include "tonegeneratorbase.h"

#include "sinetonesource.h"

ToneGeneratorBase::ToneGeneratorBase(QObject *parent)
    : ComponentBase(parent)
    , m_volume(50.0f)
    , m_freq(440.0f)
    , m_duration(0)
    , m_trigger(false)
    , m_source(std::make_shared<SineToneSource>())
    , m_underruns(*this, m_output)
{
    const ToneOutput::Handlers handlers { [this] { outputStopped(); },
                                          [this] { m_underruns.note(); } };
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

ToneGeneratorBase::~ToneGeneratorBase() = default;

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
