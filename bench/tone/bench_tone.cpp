// Tone generation. "generate": the time to synthesize a block of samples, against a plain loop of
// single-precision sines writing the same number of 16-bit samples. "cpu10s": the CPU time this
// process spends while a ToneGenerator plays for 10 s on a private PulseAudio null sink, against
// the CPU time of pacat playing the same tone with the same buffer length.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "hostdriver.h"
#include "pulseserver.h"
#include "tonegenerator.h"
#include "tonesynthesis.h"

extern char **environ;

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

double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void cpuOurs(benchmark::State &state)
{
    for (auto _ : state) {
        ToneGenerator generator;
        HostDriver host(&generator);
        generator.onCreate();
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        host.write(QStringLiteral("trigger"), true);
        QEventLoop loop;
        QTimer::singleShot(playSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        host.write(QStringLiteral("trigger"), false);
        generator.onDestroy();
        state.SetIterationTime(cpuSeconds(after) - cpuSeconds(before));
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
        const char *argv[] = { "pacat",
                               "--raw",
                               "--format=s16le",
                               "--rate=40000",
                               "--channels=1",
                               "--latency-msec=80",
                               device.constData(),
                               path.constData(),
                               nullptr };
        pid_t pid = -1;
        if (posix_spawnp(&pid, "pacat", nullptr, nullptr, const_cast<char **>(argv), environ)
            != 0) {
            state.SkipWithError("cannot start pacat");
            return;
        }
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pacat failed");
            return;
        }
        state.SetIterationTime(cpuSeconds(usage));
    }
}

} // namespace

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
