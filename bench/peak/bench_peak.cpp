// The peak level of a decoded buffer (the AudioPlayer's "volume") over 1 MiB of signed 16-bit
// little-endian samples, the format the media player decodes to, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <QAudioFormat>
#include <QByteArray>

#include <cstring>
#include <random>

#include "peaklevel.h"

namespace {

constexpr int bufferBytes = 1 << 20;

QByteArray noise()
{
    QByteArray bytes(bufferBytes, Qt::Uninitialized);
    std::mt19937 random(7);
    for (int i = 0; i < bufferBytes; ++i)
        bytes[i] = char(random() & 0xff);
    return bytes;
}

void ours(benchmark::State &state)
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    const QByteArray bytes = noise();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.constData());
        double level = PeakLevel::of(format, bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(level);
    }
    state.SetBytesProcessed(state.iterations() * bufferBytes);
}

void baseline(benchmark::State &state)
{
    const QByteArray bytes = noise();
    QByteArray copy(bufferBytes, Qt::Uninitialized);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.constData());
        std::memcpy(copy.data(), bytes.constData(), size_t(bufferBytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bufferBytes);
}

} // namespace

BENCHMARK(ours)->Name("peak/1MiB/ours");
BENCHMARK(baseline)->Name("peak/1MiB/baseline");

BENCHMARK_MAIN();
