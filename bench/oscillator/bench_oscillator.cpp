// Oscillator: the CPU time to render one second of sound (48000 stereo frames, in the blocks of
// 100 ms the output asks for) through OscillatorSource, as the stream does, against a plain loop
// of the same waveform in the same run: a phase accumulator and the shape's formula (std::sin for
// the sine, the naive shapes for the others, which are not band-limited), both sides at one gain,
// rounded to 16 bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "oscillatorsource.h"

namespace {

constexpr int rate = 48000;
constexpr int blockFrames = 4800;
constexpr float freq = 440.0f;

void renderOurs(benchmark::State &state, int waveform)
{
    OscillatorSource source;
    OscillatorSynthesis::Params params;
    params.waveform = waveform;
    params.freq = freq;
    params.volume = 50.0f;
    params.on = true;
    source.setParams(params);
    source.begin(0);
    const QAudioFormat format = source.format();
    qint64 frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < rate / blockFrames; ++i) {
            const QByteArray block = source.render(frame, blockFrames, format);
            benchmark::DoNotOptimize(block.constData());
            frame += blockFrames;
        }
    }
    state.SetItemsProcessed(state.iterations() * rate);
}

float plainShape(int waveform, float phase, quint32 &noise)
{
    switch (waveform) {
    case OscillatorSynthesis::Sine:
        return std::sin(6.2831853f * phase);
    case OscillatorSynthesis::Square:
        return phase < 0.5f ? 1.0f : -1.0f;
    case OscillatorSynthesis::Triangle:
        return 4.0f * std::fabs(phase - 0.5f) - 1.0f;
    case OscillatorSynthesis::Sawtooth:
        return 2.0f * phase - 1.0f;
    default:
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return float(qint32(noise)) * (1.0f / 2147483648.0f);
    }
}

void renderBaseline(benchmark::State &state, int waveform)
{
    std::vector<qint16> block(2 * blockFrames);
    const float step = freq / rate;
    const float gain = 0.5f * 0.70710678f * 32767.0f;
    float phase = 0;
    quint32 noise = 0x9e3779b9u;
    for (auto _ : state) {
        for (int b = 0; b < rate / blockFrames; ++b) {
            for (int i = 0; i < blockFrames; ++i) {
                const qint16 s = qint16(std::lrint(plainShape(waveform, phase, noise) * gain));
                block[size_t(2 * i)] = s;
                block[size_t(2 * i + 1)] = s;
                phase += step;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
            benchmark::DoNotOptimize(block.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * rate);
}

} // namespace

BENCHMARK_CAPTURE(renderOurs, sine, OscillatorSynthesis::Sine)->Name("osc/sine/ours");
BENCHMARK_CAPTURE(renderBaseline, sine, OscillatorSynthesis::Sine)->Name("osc/sine/baseline");
BENCHMARK_CAPTURE(renderOurs, square, OscillatorSynthesis::Square)->Name("osc/square/ours");
BENCHMARK_CAPTURE(renderBaseline, square, OscillatorSynthesis::Square)->Name("osc/square/baseline");
BENCHMARK_CAPTURE(renderOurs, triangle, OscillatorSynthesis::Triangle)->Name("osc/triangle/ours");
BENCHMARK_CAPTURE(renderBaseline, triangle, OscillatorSynthesis::Triangle)
    ->Name("osc/triangle/baseline");
BENCHMARK_CAPTURE(renderOurs, sawtooth, OscillatorSynthesis::Sawtooth)->Name("osc/sawtooth/ours");
BENCHMARK_CAPTURE(renderBaseline, sawtooth, OscillatorSynthesis::Sawtooth)
    ->Name("osc/sawtooth/baseline");
BENCHMARK_CAPTURE(renderOurs, noise, OscillatorSynthesis::Noise)->Name("osc/noise/ours");
BENCHMARK_CAPTURE(renderBaseline, noise, OscillatorSynthesis::Noise)->Name("osc/noise/baseline");

BENCHMARK_MAIN();
