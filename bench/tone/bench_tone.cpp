// Tone generation. "generate": the time to synthesize a block of samples, against a plain loop of
// single-precision sines writing the same number of 16-bit samples. "cpu10s": the CPU time this
// process spends while a ToneGenerator plays for 10 s on a private PulseAudio null sink, against
// the CPU time of pacat playing the same tone with the same buffer length. "change" and "start":
// the median time from a write of "freq" to the new pitch in the recording of the sink, and from
// "trigger" true to the first sound, with the server's own stream against Qt's audio output
// (VY_TONE_OUTPUT=qt, the tone components' output before they had their own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cputime.h"
#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "recordingwait.h"
#include "tonegenerator.h"
#include "tonesynthesis.h"

namespace {

constexpr int blockFrames = 4000; // 100 ms at the generator's 40000 Hz
constexpr int rate = 40000;
constexpr int playSeconds = 10;

PulseServer *pulse = nullptr;

void generateOurs(benchmark::State &state)
{
    // The format the tone components ask for and get.
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    qint32 index = 0;
    for (auto _ : state) {
        const QByteArray block
            = ToneSynthesis::synthesize(index, blockFrames, 440.0f, 50.0f, rate, format);
        benchmark::DoNotOptimize(block.constData());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void generateBaseline(benchmark::State &state)
{
    qint16 block[blockFrames];
    const float step = 6.283f * 440.0f / float(rate);
    const float amplitude = 50.0f * 32768.0f / 100.0f;
    quint32 index = 0;
    for (auto _ : state) {
        for (int i = 0; i < blockFrames; ++i)
            block[i] = qint16(std::sin(float(index++) * step) * amplitude);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void cpuOurs(benchmark::State &state)
{
    for (auto _ : state) {
        ToneGenerator generator;
        HostDriver host(&generator);
        generator.onCreate();
        const double before = CpuTime::ofThisProcess();
        host.write(QStringLiteral("trigger"), true);
        QEventLoop loop;
        QTimer::singleShot(playSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double after = CpuTime::ofThisProcess();
        host.write(QStringLiteral("trigger"), false);
        generator.onDestroy();
        state.SetIterationTime(after - before);
        state.counters["playing"] = generator.isPlaying() ? 1 : 0;
    }
}

void cpuBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tone.raw"));
    QByteArray samples;
    samples.resize(rate * playSeconds * 2);
    for (int i = 0; i < rate * playSeconds; ++i) {
        const qint16 s = ToneSynthesis::sample(i, 440.0f, 50.0f, rate);
        samples[2 * i] = char(s & 0xff);
        samples[2 * i + 1] = char((s >> 8) & 0xff);
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(samples) != samples.size()) {
        state.SkipWithError("cannot write the tone file");
        return;
    }
    out.close();
    const QByteArray device = "--device=" + pulse->sinkName().toUtf8();
    const QByteArray path = file.toLocal8Bit();
    for (auto _ : state) {
        QString error;
        const double seconds
            = CpuTime::ofChild({ "pacat", "--raw", "--format=s16le", "--rate=40000", "--channels=1",
                                 "--latency-msec=80", device, path },
                               &error);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(seconds);
    }
}

constexpr int recordRate = PulseServer::recordRate;
constexpr int latencyTrials = 9;

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The tone plays on; "freq" switches between 440 and 880 Hz. The first 10 ms window of the
// recording at the new pitch (within 1 %) counts as heard, measured from the recording's length at
// the write. The sink renders ahead and its monitor is recorded as it renders, so 0 means the
// change reached the first sample the recorder had not yet taken: the server rewound the sink
// and rendered the rest anew.
double changeLatencyMs()
{
    ToneGenerator generator;
    HostDriver host(&generator);
    generator.onCreate();
    const int mark = pulse->recordedCount();
    host.write(QStringLiteral("trigger"), true);
    RecordingWait::until(*pulse, mark, 500);
    QVector<double> latencies;
    float freq = 440.0f;
    for (int i = 0; i < latencyTrials; ++i) {
        const int change = pulse->recordedCount();
        freq = freq == 440.0f ? 880.0f : 440.0f;
        host.write(QStringLiteral("freq"), freq);
        RecordingWait::until(*pulse, change, 300);
        const QVector<qint16> rec = pulse->recordedSamples();
        const double pitch = freq * 6.283 / (2 * M_PI);
        const int window = recordRate / 100;
        for (int w = change; w + window < rec.size(); w += recordRate / 1000) {
            if (qAbs(Pcm::frequency(rec, recordRate, w, w + window) - pitch) < pitch / 100) {
                latencies << (w - change) * 1000.0 / recordRate;
                break;
            }
        }
    }
    host.write(QStringLiteral("trigger"), false);
    generator.onDestroy();
    return latencies.size() == latencyTrials ? median(latencies) : -1;
}

// "trigger" true to the first sound of the recording, after a silence.
double startLatencyMs()
{
    ToneGenerator generator;
    HostDriver host(&generator);
    generator.onCreate();
    QVector<double> latencies;
    for (int i = 0; i < latencyTrials; ++i) {
        RecordingWait::until(*pulse, pulse->recordedCount(), 300);
        const int mark = pulse->recordedCount();
        host.write(QStringLiteral("trigger"), true);
        RecordingWait::until(*pulse, mark, 300);
        host.write(QStringLiteral("trigger"), false);
        const QVector<Pcm::Segment> sound = pulse->soundSince(mark);
        if (!sound.isEmpty())
            latencies << sound.first().startMs;
    }
    generator.onDestroy();
    return latencies.size() == latencyTrials ? median(latencies) : -1;
}

void latency(benchmark::State &state, double (*measure)(), bool qtOutput)
{
    if (qtOutput)
        qputenv("VY_TONE_OUTPUT", "qt");
    for (auto _ : state) {
        const double ms = measure();
        if (ms < 0) {
            state.SkipWithError("the tone was not heard as expected");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    qunsetenv("VY_TONE_OUTPUT");
}

void changeOurs(benchmark::State &state)
{
    latency(state, changeLatencyMs, false);
}

void changeBaseline(benchmark::State &state)
{
    latency(state, changeLatencyMs, true);
}

void startOurs(benchmark::State &state)
{
    latency(state, startLatencyMs, false);
}

void startBaseline(benchmark::State &state)
{
    latency(state, startLatencyMs, true);
}

} // namespace

BENCHMARK(changeOurs)
    ->Name("tone/change/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(changeBaseline)
    ->Name("tone/change/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(startOurs)
    ->Name("tone/start/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(startBaseline)
    ->Name("tone/start/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(generateOurs)->Name("tone/generate/ours");
BENCHMARK(generateBaseline)->Name("tone/generate/baseline");
BENCHMARK(cpuOurs)
    ->Name("tone/cpu10s/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cpuBaseline)
    ->Name("tone/cpu10s/baseline")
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
