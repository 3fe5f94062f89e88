// Oscillator. "sine" ... "noise": the CPU time to render one second of sound (48000 stereo
// frames, in the blocks of 100 ms the output asks for) through OscillatorSource, as the stream
// does, against a plain loop of the same waveform in the same run: a phase accumulator and the
// shape's formula (std::sin for the sine, the naive shapes for the others, which are not
// band-limited), both sides at one gain, rounded to 16 bits. "cpu10s": the CPU time this process
// spends while an Oscillator plays a sine for 10 s on a private PulseAudio null sink, against
// pacat playing the same sound. "change": the median time from a write of "freq" to the new pitch
// in the recording of the sink, against Qt's audio output (VY_TONE_OUTPUT=qt).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cputime.h"
#include "hostdriver.h"
#include "oscillator.h"
#include "oscillatorsource.h"
#include "pcm.h"
#include "pulseserver.h"
#include "recordingwait.h"

namespace {

constexpr int rate = 48000;
constexpr int blockFrames = 4800;
constexpr float freq = 440.0f;
constexpr int playSeconds = 10;
constexpr int recordRate = PulseServer::recordRate;

PulseServer *pulse = nullptr;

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

void cpuOurs(benchmark::State &state)
{
    for (auto _ : state) {
        Oscillator osc;
        HostDriver host(&osc);
        const double before = CpuTime::ofThisProcess();
        host.write(QStringLiteral("on"), true);
        QEventLoop loop;
        QTimer::singleShot(playSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double after = CpuTime::ofThisProcess();
        state.counters["playing"] = osc.isPlaying() ? 1 : 0;
        host.write(QStringLiteral("on"), false);
        osc.onDestroy();
        state.SetIterationTime(after - before);
    }
}

void cpuBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tone.raw"));
    OscillatorSynthesis synthesis(rate);
    OscillatorSynthesis::Params params;
    params.on = true;
    std::vector<qint16> frames(size_t(2 * rate * playSeconds));
    synthesis.render(frames.data(), rate * playSeconds, params);
    QFile out(file);
    const qint64 bytes = qint64(frames.size()) * 2;
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char *>(frames.data()), bytes) != bytes) {
        state.SkipWithError("cannot write the tone file");
        return;
    }
    out.close();
    const QByteArray device = "--device=" + pulse->sinkName().toUtf8();
    const QByteArray path = file.toLocal8Bit();
    for (auto _ : state) {
        QString error;
        const double seconds
            = CpuTime::ofChild({ "pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                 "--latency-msec=500", device, path },
                               &error);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The sine plays on; "freq" switches between 440 and 880 Hz (a glide of the default 5 ms). The
// first 10 ms window of the recording at the new pitch (within 1 %) counts as heard, measured
// from the recording's length at the write.
double changeLatencyMs()
{
    Oscillator osc;
    HostDriver host(&osc);
    const int mark = pulse->recordedCount();
    host.write(QStringLiteral("on"), true);
    RecordingWait::until(*pulse, mark, 500);
    QVector<double> latencies;
    float pitch = 440.0f;
    for (int i = 0; i < 9; ++i) {
        const int change = pulse->recordedCount();
        pitch = pitch == 440.0f ? 880.0f : 440.0f;
        host.write(QStringLiteral("freq"), pitch);
        RecordingWait::until(*pulse, change, 300);
        const QVector<qint16> rec = pulse->recordedSamples();
        const int window = recordRate / 100;
        for (int w = change; w + window < rec.size(); w += recordRate / 1000) {
            if (qAbs(Pcm::frequency(rec, recordRate, w, w + window) - pitch) < pitch / 100) {
                latencies << (w - change) * 1000.0 / recordRate;
                break;
            }
        }
    }
    host.write(QStringLiteral("on"), false);
    osc.onDestroy();
    if (latencies.size() != 9)
        return -1;
    std::sort(latencies.begin(), latencies.end());
    return latencies[4];
}

void change(benchmark::State &state, bool qtOutput)
{
    if (qtOutput)
        qputenv("VY_TONE_OUTPUT", "qt");
    for (auto _ : state) {
        const double ms = changeLatencyMs();
        if (ms < 0) {
            state.SkipWithError("the change was not heard as expected");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    qunsetenv("VY_TONE_OUTPUT");
}

void changeOurs(benchmark::State &state)
{
    change(state, false);
}

void changeBaseline(benchmark::State &state)
{
    change(state, true);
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

BENCHMARK(changeOurs)
    ->Name("osc/change/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(changeBaseline)
    ->Name("osc/change/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cpuOurs)
    ->Name("osc/cpu10s/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cpuBaseline)
    ->Name("osc/cpu10s/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    PulseServer server;
    if (!server.start() || !server.startRecorder()) {
        std::fprintf(stderr, "cannot start the private audio server\n");
        return 1;
    }
    pulse = &server;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
