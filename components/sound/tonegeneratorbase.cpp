#include "tonegeneratorbase.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace {

constexpr int requestedRate = 40000;
// What the output queues. PulseAudio starts playing only once this much is queued, and a change
// of "freq" or "volume" is heard only after it has played out: 80 ms keeps that change under a
// tenth of a second and leaves the 10 ms feed timer several chances to top it up on a busy machine.
constexpr int bufferMs = 80;
constexpr int notifyMs = 30;
// Safety net for when notify() stops coming (it does after an underrun with PulseAudio).
constexpr int feedMs = 10;

// Appends one sample, given at 16-bit resolution, in the sample format of `format`: signed or
// unsigned integers of 8 to 32 bits or 32-bit floats, in either byte order. Anything else gets
// silence of the right width.
void appendSample(QByteArray &out, qint16 value, const QAudioFormat &format)
{
    const int bytes = format.sampleSize() / 8;
    quint32 word = 0;
    if (format.sampleType() == QAudioFormat::Float && bytes == 4) {
        const float f = value / 32768.0f;
        std::memcpy(&word, &f, 4);
    } else if (bytes >= 1 && bytes <= 4
               && (format.sampleType() == QAudioFormat::SignedInt
                   || format.sampleType() == QAudioFormat::UnSignedInt)) {
        // The value sits in the top 16 bits of a 32-bit word, then the word is cut to the width.
        word = quint32(quint16(value)) << 16;
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            word ^= 0x80000000u;
        word >>= 32 - 8 * bytes;
    }
    for (int i = 0; i < bytes; ++i) {
        const int shift
            = format.byteOrder() == QAudioFormat::LittleEndian ? 8 * i : 8 * (bytes - 1 - i);
        out.append(char((word >> shift) & 0xff));
    }
}

} // namespace

ToneGeneratorBase::ToneGeneratorBase(QObject *parent)
    : ComponentBase(parent)
    , volume(50.0f)
    , freq(440.0f)
    , duration(0)
    , trigger(false)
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

    registerObject(volume, QStringLiteral("volume"), ObjectBase::SettingRole);
    registerObject(freq, QStringLiteral("freq"), ObjectBase::SettingRole);
    registerObject(duration, QStringLiteral("duration"), ObjectBase::SettingRole);
    registerObject(trigger, QStringLiteral("trigger"), ObjectBase::Input);
}

ToneGeneratorBase::~ToneGeneratorBase() = default;

qint16 ToneGeneratorBase::toneSample(qint32 index, float f, float vol, int rate)
{
    if (!(f > 0) || rate <= 0)
        return 0;
    // 6.283 is one turn here (not 2*pi), so 440 Hz sounds at about 439.987 Hz. The phase comes
    // from the index, never accumulated, so a new "freq" jumps it and a new tone goes on from
    // where the last one stopped.
    double x = double(index) * 6.283 * double(f) / double(rate);
    // The index only grows and single precision soon has too few bits left for the phase (the
    // sine turns to noise within the hour). Reducing in double precision first keeps it clean for
    // hours, and leaves every argument below one turn bit for bit as it was.
    x = std::fmod(x, 2.0 * M_PI);
    const float amplitude = vol * 32768.0f / 100.0f;
    const float s = std::sin(float(x)) * amplitude;
    // Loudness above 100 % clips instead of wrapping around; NaN (from a NaN or infinite input)
    // is silence.
    if (std::isnan(s))
        return 0;
    if (s >= 32767.0f)
        return 32767;
    if (s <= -32768.0f)
        return -32768;
    return qint16(std::lrint(s)); // halves to even, the default rounding mode
}

QByteArray ToneGeneratorBase::generateSamples(int frames)
{
    QByteArray out;
    if (frames <= 0)
        return out;
    // Generated for the format in use, so a device that refused 40000 Hz mono still hears the
    // pitch asked for.
    const int rate = m_format.sampleRate() > 0 ? m_format.sampleRate() : requestedRate;
    const int channels = qMax(1, m_format.channelCount());
    out.reserve(frames * channels * qMax(1, m_format.sampleSize() / 8));
    for (int i = 0; i < frames; ++i) {
        // Read afresh for every sample: the host may write them at any time.
        const qint16 value = toneSample(m_counter, *freq.valuePtr, *volume.valuePtr, rate);
        for (int c = 0; c < channels; ++c)
            appendSample(out, value, m_format);
        // Wraps from the largest to the most negative index (no signed overflow).
        m_counter = qint32(quint32(m_counter) + 1u);
    }
    return out;
}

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
            const QByteArray block = generateSamples(frames);
            const qint64 written = m_device ? m_device->write(block) : -1;
            if (written < block.size())
                m_pending = block.mid(int(qMax<qint64>(0, written)));
        }
    }
    m_feeding = false;
}
