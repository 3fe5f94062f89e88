#include "oscillator.h"

#include "metavalues.h"
#include "oscillatorsource.h"

namespace {

// A setting that wires and hosts also write as an input.
constexpr quint8 settingInput = ObjectBase::SettingRole | ObjectBase::Connectable;

} // namespace

Oscillator::Oscillator(QObject *parent)
    : ComponentBase(parent)
    , m_waveform(OscillatorSynthesis::Sine)
    , m_freq(440.0f)
    , m_volume(50.0f)
    , m_pan(0.0f)
    , m_attack(5.0f)
    , m_release(5.0f)
    , m_on(false)
    , m_playing(false)
    , m_source(std::make_shared<OscillatorSource>())
    , m_underruns(*this, m_output)
{
    setName(QStringLiteral("Oscillator"));
    *description.valuePtr = QStringLiteral(
        "Tone of sine, square, triangle, sawtooth or noise without clicks: volume in % of full "
        "scale, pan -1..1 (equal power), attack and release ramps in ms");
    description.setEvent();
    setIcon(QStringLiteral(":/images/oscillator.svg"));

    // In the order of OscillatorSynthesis::Waveform.
    MetaValues::setChoice(m_waveform,
                          { QStringLiteral("sine"), QStringLiteral("square"),
                            QStringLiteral("triangle"), QStringLiteral("sawtooth"),
                            QStringLiteral("noise") });
    MetaValues::setRange(m_freq, 0.0f, 21600.0f);
    MetaValues::setRange(m_volume, 0.0f, 100.0f);
    MetaValues::setRange(m_pan, -1.0f, 1.0f);
    MetaValues::setRange(m_attack, 0.0f, 10000.0f);
    MetaValues::setRange(m_release, 0.0f, 10000.0f);

    registerObject(m_waveform, QStringLiteral("waveform"), settingInput);
    registerObject(m_freq, QStringLiteral("freq"), settingInput);
    registerObject(m_volume, QStringLiteral("volume"), settingInput);
    registerObject(m_pan, QStringLiteral("pan"), settingInput);
    registerObject(m_attack, QStringLiteral("attack"), settingInput);
    registerObject(m_release, QStringLiteral("release"), settingInput);
    registerObject(m_on, QStringLiteral("on"), ObjectBase::Input);
    registerObject(m_playing, QStringLiteral("playing"), ObjectBase::Output);

    const ToneOutput::Handlers handlers { [this] { outputStopped(); },
                                          [this] { m_underruns.note(); } };
    // VY_TONE_OUTPUT=qt takes Qt's output even where a server answers, as for the tones.
    if (qgetenv("VY_TONE_OUTPUT") != "qt")
        m_output = createPulseToneOutput(this, handlers, m_source);
    if (!m_output)
        m_output = createQtToneOutput(this, handlers, m_source);
}

Oscillator::~Oscillator()
{
    // The output goes first: its event thread renders from the source until then.
    m_output.reset();
}

void Oscillator::onDestroy()
{
    *m_on.valuePtr = false;
    m_output->stop();
    setPlaying(false);
}

// Every value goes to the source as written; the synthesis takes NaN and values out of range as
// documented there (NaN as 0, others as their nearest bound), so a wire cannot make it misbehave.
void Oscillator::objectReceiveEvent(QString name)
{
    OscillatorSynthesis::Params params;
    params.waveform = *m_waveform.valuePtr;
    params.freq = *m_freq.valuePtr;
    params.volume = *m_volume.valuePtr;
    params.pan = *m_pan.valuePtr;
    params.attackMs = *m_attack.valuePtr;
    params.releaseMs = *m_release.valuePtr;
    params.on = *m_on.valuePtr;
    m_source->setParams(params);
    if (m_output->isPlaying())
        m_output->sourceChanged();
    else if (name == QLatin1String("on") && params.on)
        start();
}

void Oscillator::start()
{
    setPlaying(m_output->start(QStringLiteral("Oscillator")));
}

void Oscillator::playbackNotify()
{
    m_output->refill();
}

// The release has played out and the stream closed, or the server went away. An "on" that came
// meanwhile starts the tone again.
void Oscillator::outputStopped()
{
    if (*m_on.valuePtr && !m_output->isPlaying())
        start();
    else
        setPlaying(m_output->isPlaying());
}

void Oscillator::setPlaying(bool playing)
{
    setActivity(playing ? QStringLiteral("playing") : QString());
    if (*m_playing.valuePtr == playing)
        return;
    *m_playing.valuePtr = playing;
    m_playing.setEvent();
}
