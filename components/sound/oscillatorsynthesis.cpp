#include "oscillatorsynthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace {

// A period of each table; the phase's top tableBits bits index it, the rest interpolate.
constexpr int tableBits = 11;
constexpr int tableSize = 1 << tableBits;
constexpr int fractionBits = 32 - tableBits;
constexpr float fractionScale = 1.0f / float(1u << fractionBits);
// Harmonics of a table stay below this fraction of the rate.
constexpr double highestHarmonic = 0.45;
constexpr float longestRampMs = 10000.0f;

// The harmonic counts of the tables, each about half an octave above the one before, up to what a
// tone of 20 Hz at 48000 Hz may hold.
constexpr std::array<int, 20> levels { 1,  2,  3,  4,   6,   8,   11,  16,  23,  32,
                                       45, 64, 91, 128, 181, 256, 362, 512, 724, 1024 };

// One table per level and waveform (square, triangle, sawtooth; the sine has the first level's
// table of the square, which is its fundamental alone), each a period with one sample more at its
// end (the first again) for the interpolation, scaled to peak 1. A table is computed when first
// asked for (the one of 1024 harmonics takes about 2 million multiply-adds), so that making an
// Oscillator, and the module with its prototype, costs nothing for them.
class WaveTables
{
public:
    static WaveTables &instance()
    {
        static WaveTables tables;
        return tables;
    }

    const float *table(int waveform, int level)
    {
        const int set = waveform == OscillatorSynthesis::Triangle
            ? 1
            : (waveform == OscillatorSynthesis::Sawtooth ? 2 : 0);
        const size_t index = size_t(set) * levels.size() + size_t(level);
        float *t = m_data.data() + index * (tableSize + 1);
        std::call_once(m_made[index], [this, set, level, t] { make(set, level, t); });
        return t;
    }

    // The level with the most harmonics that all stay below highestHarmonic * rate at freq.
    static int levelFor(double freq, int rate)
    {
        const double most = freq > 0 ? highestHarmonic * rate / freq : levels.back();
        int level = 0;
        while (level + 1 < int(levels.size()) && levels[size_t(level) + 1] <= most)
            ++level;
        return level;
    }

private:
    WaveTables()
        : m_data(3 * levels.size() * (tableSize + 1))
        , m_sine(tableSize)
    {
        for (int i = 0; i < tableSize; ++i)
            m_sine[size_t(i)] = std::sin(2.0 * M_PI * i / tableSize);
    }

    void make(int set, int level, float *t) const
    {
        std::vector<double> sum(tableSize, 0.0);
        for (int n = 1; n <= levels[size_t(level)]; ++n) {
            double c = 0;
            if (set == 0 && n % 2 == 1)
                c = 1.0 / n; // square
            else if (set == 1 && n % 2 == 1)
                c = ((n / 2) % 2 == 0 ? 1.0 : -1.0) / (double(n) * n); // triangle
            else if (set == 2)
                c = -1.0 / n; // rising sawtooth
            if (c == 0)
                continue;
            // sin(2 pi n i / size) is the sine table at n * i modulo its size, exactly.
            for (int i = 0; i < tableSize; ++i)
                sum[size_t(i)] += c * m_sine[size_t((qint64(n) * i) & (tableSize - 1))];
        }
        double peak = 0;
        for (double v : sum)
            peak = std::max(peak, std::fabs(v));
        for (int i = 0; i < tableSize; ++i)
            t[i] = float(sum[size_t(i)] / peak);
        t[tableSize] = t[0];
    }

    std::vector<float> m_data;
    std::vector<double> m_sine;
    std::array<std::once_flag, 3 * levels.size()> m_made;
};

inline qint16 toS16(float value)
{
#ifdef __SSE__
    return qint16(_mm_cvtss_si32(_mm_set_ss(value)));
#else
    return qint16(std::lrint(value));
#endif
}

inline float lookUp(const float *table, quint32 phase)
{
    const quint32 index = phase >> fractionBits;
    const float fraction = float(phase & ((1u << fractionBits) - 1)) * fractionScale;
    const float a = table[index];
    return a + fraction * (table[index + 1] - a);
}

// White noise, uniform in [-1, 1), from a 32-bit xorshift.
inline float nextNoise(quint32 &x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return float(qint32(x)) * (1.0f / 2147483648.0f);
}

inline float waveValue(int waveform, const float *table, quint32 phase, quint32 &noise)
{
    return waveform == OscillatorSynthesis::Noise ? nextNoise(noise) : lookUp(table, phase);
}

float clamped(float value, float low, float high)
{
    if (std::isnan(value))
        return std::max(low, std::min(0.0f, high));
    return std::max(low, std::min(value, high));
}

} // namespace

void OscillatorSynthesis::Ramp::start(double to, int frames)
{
    target = to;
    if (frames <= 0 || to == value) {
        value = to;
        step = 0;
        left = 0;
        return;
    }
    step = (to - value) / frames;
    left = frames;
}

void OscillatorSynthesis::Ramp::advance(int frames)
{
    if (left <= 0)
        return;
    if (frames >= left) {
        value = target;
        left = 0;
        return;
    }
    value += step * frames;
    left -= frames;
}

OscillatorSynthesis::OscillatorSynthesis(int rate)
    : m_rate(std::max(1000, rate))
    , m_kept(keptBlocks)
{ }

void OscillatorSynthesis::reset()
{
    m_state = State();
    m_position = 0;
    m_endFrame = -1;
    for (State &kept : m_kept)
        kept.frame = -1;
}

// Sanitises the values and starts the ramps towards them.
void OscillatorSynthesis::takeUp(const Params &given)
{
    Params p = given;
    p.waveform = std::max(0, std::min(p.waveform, waveformCount - 1));
    p.freq = clamped(p.freq, 0.0f, float(highestHarmonic * m_rate));
    p.volume = clamped(p.volume, 0.0f, 100.0f);
    p.pan = clamped(p.pan, -1.0f, 1.0f);
    p.attackMs = clamped(p.attackMs, 0.0f, longestRampMs);
    p.releaseMs = clamped(p.releaseMs, 0.0f, longestRampMs);
    const int attack = int(std::lround(double(p.attackMs) * m_rate / 1000.0));
    const int release = int(std::lround(double(p.releaseMs) * m_rate / 1000.0));

    State &s = m_state;
    if (!s.started) {
        s.started = true;
        s.freq.start(p.freq, 0);
        s.waveform = s.oldWaveform = p.waveform;
        s.fade.start(1.0, 0);
    }
    if (p.freq != s.freq.target) {
        // A tone that was silent for want of a frequency starts at the new one.
        s.freq.start(p.freq, s.freq.value > 0 ? attack : 0);
    }
    if (p.waveform != s.waveform) {
        s.oldWaveform = s.waveform;
        s.waveform = p.waveform;
        s.fade.value = 0;
        s.fade.start(1.0, attack);
    }
    const double amplitude = p.on && p.freq > 0 ? p.volume / 100.0 : 0.0;
    const double angle = (double(p.pan) + 1.0) * M_PI / 4.0;
    const double gains[2] = { amplitude * std::cos(angle), amplitude * std::sin(angle) };
    for (int c = 0; c < 2; ++c) {
        if (gains[c] != s.gain[c].target)
            s.gain[c].start(gains[c], gains[c] > s.gain[c].value ? attack : release);
    }
    s.applied = p;
}

void OscillatorSynthesis::render(qint16 *out, int frames, const Params &params)
{
    while (frames > 0) {
        const int inBlock = int(m_position % blockFrames);
        if (inBlock == 0) {
            takeUp(params);
            const State &s = m_state;
            const bool silent = s.gain[0].value == 0 && s.gain[1].value == 0 && !s.gain[0].moving()
                && !s.gain[1].moving();
            if (!s.applied.on && silent) {
                if (m_endFrame < 0)
                    m_endFrame = m_position;
            } else {
                m_endFrame = -1;
            }
            m_state.frame = m_position;
            m_kept[size_t((m_position / blockFrames) % keptBlocks)] = m_state;
        }
        const int n = std::min(frames, blockFrames - inBlock);
        renderPart(out, n);
        out += 2 * n;
        frames -= n;
        m_position += n;
    }
}

bool OscillatorSynthesis::seek(qint64 frame)
{
    if (frame == m_position)
        return true;
    if (frame < 0)
        return false;
    const qint64 start = frame - frame % blockFrames;
    const State &kept = m_kept[size_t((start / blockFrames) % keptBlocks)];
    if (kept.frame != start)
        return false;
    m_state = kept;
    m_position = start;
    if (m_endFrame >= start)
        m_endFrame = -1;
    // The rest of the block once more, with the values it had.
    qint16 scratch[2 * blockFrames];
    render(scratch, int(frame - start), m_state.applied);
    return true;
}

// Frames within one block: no value is taken up on the way.
void OscillatorSynthesis::renderPart(qint16 *out, int frames)
{
    State &s = m_state;
    const double turnsPerHz = 4294967296.0 / m_rate;
    // During a glide the table of the higher frequency, so that nothing folds back on the way.
    const int level = WaveTables::levelFor(std::max(s.freq.value, s.freq.target), m_rate);
    WaveTables &tables = WaveTables::instance();
    const float *table = tables.table(s.waveform, s.waveform == Sine ? 0 : level);
    const float *oldTable = tables.table(s.oldWaveform, s.oldWaveform == Sine ? 0 : level);
    const bool ramping
        = s.freq.moving() || s.gain[0].moving() || s.gain[1].moving() || s.fade.moving();

    if (!ramping) {
        // The common case: steady values, one multiply per channel.
        quint32 phase = s.phase;
        const quint32 step = quint32(std::llround(s.freq.value * turnsPerHz));
        const float left = float(s.gain[0].value * 32767.0);
        const float right = float(s.gain[1].value * 32767.0);
        if (s.waveform == Noise) {
            quint32 noise = s.noise;
            for (int i = 0; i < frames; ++i) {
                const float v = nextNoise(noise);
                out[2 * i] = toS16(v * left);
                out[2 * i + 1] = toS16(v * right);
            }
            s.noise = noise;
        } else {
            for (int i = 0; i < frames; ++i) {
                const float v = lookUp(table, phase);
                out[2 * i] = toS16(v * left);
                out[2 * i + 1] = toS16(v * right);
                phase += step;
            }
        }
        s.phase = phase;
        return;
    }

    for (int i = 0; i < frames; ++i) {
        float v = waveValue(s.waveform, table, s.phase, s.noise);
        if (s.fade.moving()) {
            const float old = waveValue(s.oldWaveform, oldTable, s.phase, s.noise);
            const float x = float(s.fade.value);
            v = old + x * (v - old);
        }
        out[2 * i] = toS16(v * float(s.gain[0].value * 32767.0));
        out[2 * i + 1] = toS16(v * float(s.gain[1].value * 32767.0));
        s.phase += quint32(std::llround(s.freq.value * turnsPerHz));
        s.freq.advance(1);
        s.gain[0].advance(1);
        s.gain[1].advance(1);
        s.fade.advance(1);
    }
}
