#include "tonegeneratorbase.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QTimer>

#include "tonesynthesis.h"

namespace {

constexpr int requestedRate = 40000;
// What the output queues. PulseAudio starts playing only once this much is queued, and a change
// of "freq" or "volume" is heard only after it has played out: 80 ms keeps that change under a
// tenth of a second and leaves the 10 ms feed timer several chances to top it up on a busy machine.
constexpr int bufferMs = 80;
constexpr int notifyMs = 30;
// Safety net for when notify() stops coming (it does after an underrun with PulseAudio).
constexpr int feedMs = 10;

} // namespace

ToneGeneratorBase::ToneGeneratorBase(QObject *parent)
    : ComponentBase(parent)
    , m_volume(50.0f)
    , m_freq(440.0f)
    , m_duration(0)
    , m_trigger(false)
{
    QAudioFormat requested;
    requested.setSampleRate(requestedRate);
    requested.setChannelCount(1);
    requested.setSampleSize(16);
    requested.setCodec(QStringLiteral("audio/pcm"));
    requested.setByteOrder(QAudioFormat::LittleEndian);
    requested.setSampleType(QAudioFormat::SignedInt);
    m_format = requested;

    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (!device.isFormatSupported(requested)) {
        qWarning("bad format, but pofig");
        // Without any device there is no nearest format either; the request stays.
        const QAudioFormat nearest = device.nearestFormat(requested);
        if (nearest.isValid())
            m_format = nearest;
    }

    m_output = new QAudioOutput(device, m_format, this);
    m_output->setNotifyInterval(notifyMs);
    connect(m_output, SIGNAL(notify()), this, SLOT(playbackNotify()));
    // Idle means the output ran out of data: that is a request for more, not the end.
    connect(m_output, &QAudioOutput::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState)
            feed();
    });
    m_output->setBufferSize(m_format.bytesForDuration(qint64(bufferMs) * 1000));

    m_feedTimer = new QTimer(this);
    m_feedTimer->setTimerType(Qt::PreciseTimer);
    m_feedTimer->setInterval(feedMs);
    connect(m_feedTimer, &QTimer::timeout, this, &ToneGeneratorBase::feed);

    registerObject(m_volume, QStringLiteral("volume"), ObjectBase::SettingRole);
    registerObject(m_freq, QStringLiteral("freq"), ObjectBase::SettingRole);
    registerObject(m_duration, QStringLiteral("duration"), ObjectBase::SettingRole);
    registerObject(m_trigger, QStringLiteral("trigger"), ObjectBase::Input);
}

ToneGeneratorBase::~ToneGeneratorBase() = default;

void ToneGeneratorBase::startPlayback()
{
    // start() on a running output replaces (and deletes) its device; forget the old one first,
    // since the output may report its state from inside start().
    m_device = nullptr;
    m_pending.clear();
    m_device = m_output->start();
    if (!m_device) {
        setActivity(QString());
        return;
    }
    setActivity(QStringLiteral("playing"));
    feed();
    m_feedTimer->start();
}

void ToneGeneratorBase::stopPlayback()
{
    m_feedTimer->stop();
    m_device = nullptr;
    // stop() drops what was queued, so what we still held back belongs to no tone.
    m_pending.clear();
    m_output->stop();
    setActivity(QString());
}

void ToneGeneratorBase::playbackNotify()
{
    feed();
}

// The sink holds playback until its buffer is full and a block per notify() does not keep it fed,
// so we always fill what it accepts; what a short write leaves over is written first next time.
void ToneGeneratorBase::feed()
{
    if (!m_device || m_feeding)
        return;
    m_feeding = true;
    if (!m_pending.isEmpty()) {
        const qint64 written = m_device->write(m_pending);
        if (written > 0)
            m_pending.remove(0, int(written));
    }
    if (m_device && m_pending.isEmpty()) {
        const int frameBytes = qMax(1, m_format.bytesPerFrame());
        const int frames = m_output->bytesFree() / frameBytes;
        if (frames > 0) {
            // For the format in use, so a device that refused 40000 Hz mono still hears the pitch
            // asked for.
            const int rate = m_format.sampleRate() > 0 ? m_format.sampleRate() : requestedRate;
            const QByteArray block = ToneSynthesis::synthesize(m_counter, frames, *m_freq.valuePtr,
                                                               *m_volume.valuePtr, rate, m_format);
            const qint64 written = m_device ? m_device->write(block) : -1;
            if (written < block.size())
                m_pending = block.mid(int(qMax<qint64>(0, written)));
        }
    }
    m_feeding = false;
}
