#include "tonegeneratorbase.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <limits>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace {

constexpr int requestedRate = 40000;
// What the output queues. PulseAudio starts playing only once this much is queued, and a change
// of "freq" or "volume" is heard only after it has played out: 80 ms keeps that change under a
// tenth of a second and leaves the 10 ms feed timer several chances to top it up on a busy machine.
constexpr int bufferMs = 80;
constexpr int notifyMs = 30;
// Safety net for when notify() stops coming (it does after an underrun with PulseAudio).
constexpr int feedMs = 10;

// Writes one sample, given at 16-bit resolution, in the sample format of `format` to `out`:
// signed or unsigned integers of 8 to 32 bits or 32-bit floats, in either byte order. Anything
// else gets silence of the right width. `out` has room for format.sampleSize() / 8 bytes.
void writeSample(char *out, qint16 value, const QAudioFormat &format)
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
        out[i] = char((word >> shift) & 0xff);
    }
}

// std::fmod(x, 2 * M_PI), bit for bit, without its cost on every sample. The remainder of a
// division is always exactly representable, so once the quotient q is right, x - q * y computed
// with a single rounding (fma) is exact. A quotient estimated one off shows in the sign or size of
// that result (rounding keeps both) and is corrected. Beyond 2^40 turns the estimate may be off
// by more than one, so the library does it there (and for infinities and NaN).
inline double reduceTurn(double x)
{
    constexpr double turn = 2.0 * M_PI;
    const double ax = std::fabs(x);
    if (ax < turn)
        return x;
    if (!(ax < 0x1p40))
        return std::fmod(x, turn);
    double q = std::trunc(ax * (1.0 / turn));
    double r = std::fma(-q, turn, ax);
    if (r < 0) {
        q -= 1;
        r = std::fma(-q, turn, ax);
    } else if (r >= turn) {
        q += 1;
        r = std::fma(-q, turn, ax);
    }
    return x < 0 ? -r : r;
}

// Halves to even, the default rounding mode; for values in range the processor's conversion gives
// what std::lrint gives, without a library call.
inline int toNearest(float s)
{
#ifdef __SSE__
    return _mm_cvtss_si32(_mm_set_ss(s));
#else
    return int(std::lrint(s));
#endif
}

inline qint16 synthesize(qint32 index, float f, float vol, int rate)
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
    x = reduceTurn(x);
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
    return qint16(toNearest(s));
}

// The arguments of a block of samples whose index does not wrap and whose phase stays below 2^40
// turns: reduceTurn() without branches, so that the compiler can do several at once.
constexpr int blockFrames = 256;

inline void blockPhases(float *phase, qint32 first, double f, double rate)
{
    constexpr double turn = 2.0 * M_PI;
    for (int i = 0; i < blockFrames; ++i) {
        const double x = double(first + i) * 6.283 * f / rate;
        const double ax = std::fabs(x);
        double q = std::trunc(ax * (1.0 / turn));
        const double r = std::fma(-q, turn, ax);
        q = r < 0 ? q - 1 : (r >= turn ? q + 1 : q);
        phase[i] = float(std::copysign(std::fma(-q, turn, ax), x));
    }
}

// Signed 16-bit little-endian frames, the same samples as synthesize() gives. Built twice where
// the compiler can: for processors with fused multiply-add (and the wider registers that come with
// it) and for any other; the loader picks one.
//
// "freq" and "volume" are read once per block of 256 samples: they change only from the host's
// writes, which run on this thread and never during a call.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("fma", "default")))
#endif
void synthesizeS16(char *dst, int frames, int channels, qint32 &counter, const float *freq,
                   const float *volume, int rate)
{
    float phase[blockFrames];
    while (frames > 0) {
        const int n = qMin(frames, blockFrames);
        const float f = *freq;
        const float vol = *volume;
        const auto limit = [&](qint64 index) {
            return std::fabs(double(index) * 6.283 * double(f) / double(rate)) < 0x1p40;
        };
        // Outside the common case every sample takes the general way.
        if (!(f > 0) || rate <= 0 || counter > std::numeric_limits<qint32>::max() - blockFrames
            || !limit(counter) || !limit(qint64(counter) + blockFrames)) {
            for (int i = 0; i < n; ++i) {
                const quint16 value = quint16(synthesize(counter, f, vol, rate));
                for (int c = 0; c < channels; ++c) {
                    dst[0] = char(value & 0xff);
                    dst[1] = char(value >> 8);
                    dst += 2;
                }
                // Wraps from the largest to the most negative index (no signed overflow).
                counter = qint32(quint32(counter) + 1u);
            }
            frames -= n;
            continue;
        }
        blockPhases(phase, counter, double(f), double(rate));
        const float amplitude = vol * 32768.0f / 100.0f;
        for (int i = 0; i < n; ++i) {
            const float s = std::sin(phase[i]) * amplitude;
            qint16 v;
            if (std::isnan(s))
                v = 0;
            else if (s >= 32767.0f)
                v = 32767;
            else if (s <= -32768.0f)
                v = -32768;
            else
                v = qint16(toNearest(s));
            for (int c = 0; c < channels; ++c) {
                dst[0] = char(quint16(v) & 0xff);
                dst[1] = char(quint16(v) >> 8);
                dst += 2;
            }
        }
        counter += n;
        frames -= n;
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
    return synthesize(index, f, vol, rate);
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
    const int sampleBytes = qMax(0, m_format.sampleSize() / 8);
    out.resize(frames * channels * sampleBytes);
    char *dst = out.data();
    // The requested format, and what the devices here take, is signed 16-bit little-endian: it is
    // stored directly; every other format goes through the general conversion.
    if (m_format.sampleType() == QAudioFormat::SignedInt && sampleBytes == 2
        && m_format.byteOrder() == QAudioFormat::LittleEndian) {
        synthesizeS16(dst, frames, channels, m_counter, freq.valuePtr, volume.valuePtr, rate);
        return out;
    }
    for (int i = 0; i < frames; ++i) {
        // Read afresh for every sample: the host may write them at any time.
        const qint16 value = synthesize(m_counter, *freq.valuePtr, *volume.valuePtr, rate);
        for (int c = 0; c < channels; ++c) {
            writeSample(dst, value, m_format);
            dst += sampleBytes;
        }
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
