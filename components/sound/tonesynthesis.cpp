#include "tonesynthesis.h"

#include <cmath>
#include <cstring>
#include <limits>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace ToneSynthesis {

namespace {

constexpr double turn = 2.0 * M_PI;
// Below this many radians the quotient estimate in reduceNear() is at most one off.
constexpr double nearLimit = 0x1p40;

// The phase of sample `index`. 6.283 is one turn here (not 2 pi), so 440 Hz sounds at about
// 439.987 Hz. It comes from the index, never accumulated, so a new "freq" jumps it and a new tone
// goes on from where the last one stopped.
inline double phaseOf(qint64 index, double freq, double rate)
{
    return double(index) * 6.283 * freq / rate;
}

// reducePhase() for |x| below nearLimit, without branches, so that a loop over many phases has
// none either. The remainder of a division is always exactly representable, so once the quotient
// q is right, x - q * turn computed with a single rounding (fma) is exact. A quotient estimated
// one off shows in the sign or size of that result (rounding keeps both) and is corrected.
inline double reduceNear(double x)
{
    const double ax = std::fabs(x);
    double q = std::trunc(ax * (1.0 / turn));
    const double r = std::fma(-q, turn, ax);
    q = r < 0 ? q - 1 : (r >= turn ? q + 1 : q);
    return std::copysign(std::fma(-q, turn, ax), x);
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

inline void putS16(char *&dst, qint16 value, int channels)
{
    for (int c = 0; c < channels; ++c) {
        dst[0] = char(quint16(value) & 0xff);
        dst[1] = char(quint16(value) >> 8);
        dst += 2;
    }
}

// Wraps from the largest to the most negative index (no signed overflow).
inline qint32 nextIndex(qint32 index)
{
    return qint32(quint32(index) + 1u);
}

constexpr int blockFrames = 256;
// Far more than an output ever asks for at once.
constexpr qint64 maxBytes = qint64(1) << 30;

// Signed 16-bit little-endian frames, the same samples as sample() gives. Built twice where the
// compiler can: for processors with fused multiply-add (and the wider registers that come with it)
// and for any other; the loader picks one.
//
// Blocks of 256 samples whose index does not wrap and whose phase stays below nearLimit take
// their phases in one branch-free pass; outside that common case every sample takes the general
// way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("fma", "default")))
#endif
void synthesizeS16(char *dst, int frames, int channels, qint32 &index, float freq, float volume,
                   int rate)
{
    float phase[blockFrames];
    const auto near = [&](qint64 i) { return std::fabs(phaseOf(i, freq, rate)) < nearLimit; };
    while (frames > 0) {
        const int n = qMin(frames, blockFrames);
        if (!(freq > 0) || rate <= 0 || index > std::numeric_limits<qint32>::max() - blockFrames
            || !near(index) || !near(qint64(index) + blockFrames)) {
            for (int i = 0; i < n; ++i) {
                putS16(dst, sample(index, freq, volume, rate), channels);
                index = nextIndex(index);
            }
            frames -= n;
            continue;
        }
        for (int i = 0; i < blockFrames; ++i)
            phase[i] = float(reduceNear(phaseOf(index + i, freq, rate)));
        const float amplitude = volume * 32768.0f / 100.0f;
        for (int i = 0; i < n; ++i)
            putS16(dst, clipSample(std::sin(phase[i]) * amplitude), channels);
        index += n;
        frames -= n;
    }
}

} // namespace

// std::fmod() costs too much on every sample. Beyond nearLimit the quotient estimate may be off by
// more than one, so the library does it there (and for infinities and NaN).
double reducePhase(double x)
{
    if (std::fabs(x) < turn)
        return x;
    if (!(std::fabs(x) < nearLimit))
        return std::fmod(x, turn);
    return reduceNear(x);
}

// Loudness above 100 % clips instead of wrapping around; NaN (from a NaN or infinite input) is
// silence.
qint16 clipSample(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 32767.0f)
        return 32767;
    if (value <= -32768.0f)
        return -32768;
    return qint16(toNearest(value));
}

qint16 sample(qint32 index, float freq, float volume, int rate)
{
    if (!(freq > 0) || rate <= 0)
        return 0;
    // The index only grows and single precision soon has too few bits left for the phase (the
    // sine turns to noise within the hour). Reducing in double precision first keeps it clean for
    // hours, and leaves every phase below one turn bit for bit as it was.
    const double x = reducePhase(phaseOf(index, freq, rate));
    const float amplitude = volume * 32768.0f / 100.0f;
    return clipSample(std::sin(float(x)) * amplitude);
}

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
    } else {
        // Wider than the word (64-bit floats) or nothing we write: zero bytes, never a shift
        // beyond the word.
        if (bytes > 0)
            std::memset(out, 0, size_t(bytes));
        return;
    }
    for (int i = 0; i < bytes; ++i) {
        const int shift
            = format.byteOrder() == QAudioFormat::LittleEndian ? 8 * i : 8 * (bytes - 1 - i);
        out[i] = char((word >> shift) & 0xff);
    }
}

QByteArray synthesize(qint32 &index, int frames, float freq, float volume, int rate,
                      const QAudioFormat &format)
{
    QByteArray out;
    const int channels = qMax(1, format.channelCount());
    const int sampleBytes = qMax(0, format.sampleSize() / 8);
    const qint64 size = qint64(qMax(0, frames)) * channels * sampleBytes;
    if (frames <= 0 || size > maxBytes)
        return out;
    out.resize(int(size));
    char *dst = out.data();
    // Signed 16-bit little-endian, the format the tone components ask for and what the devices
    // here take, is stored directly; every other format goes through writeSample().
    if (format.sampleType() == QAudioFormat::SignedInt && sampleBytes == 2
        && format.byteOrder() == QAudioFormat::LittleEndian) {
        synthesizeS16(dst, frames, channels, index, freq, volume, rate);
        return out;
    }
    for (int i = 0; i < frames; ++i) {
        const qint16 value = sample(index, freq, volume, rate);
        for (int c = 0; c < channels; ++c) {
            writeSample(dst, value, format);
            dst += sampleBytes;
        }
        index = nextIndex(index);
    }
    return out;
}

} // namespace ToneSynthesis
