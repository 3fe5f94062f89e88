// A host write then read of Value for each value-object type, with the events routed to a
// component, against a hand-written copy-and-compare of the same bytes. The counter "allocs"
// is the number of heap allocations per write-and-read, with the output array reserved.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <cstring>

#include "allocationcounter.h"
#include "componentbase.h"
#include "vyobject.h"

namespace {

class Sink : public ComponentBase
{
public:
    Sink()
        : ComponentBase(QStringLiteral("Sink"), QStringLiteral("counts events"))
    { }
    void objectRequestEvent(QString) override { ++events; }
    void objectReceiveEvent(QString) override { ++events; }
    void objectChangeEvent(QString) override { ++events; }
    long events = 0;
};

template <typename T> QByteArray sampleBytes();
template <> QByteArray sampleBytes<bool>()
{
    return QByteArray::fromHex("01");
}
template <> QByteArray sampleBytes<int>()
{
    return QByteArray::fromHex("feffffff");
}
template <> QByteArray sampleBytes<float>()
{
    return QByteArray::fromHex("0000c03f");
}
template <> QByteArray sampleBytes<double>()
{
    return QByteArray::fromHex("000000000000f83f");
}
template <> QByteArray sampleBytes<QString>()
{
    return QByteArray("The quick brown fox");
}
template <> QByteArray sampleBytes<QByteArray>()
{
    return QByteArray::fromHex("00ff7f80aabbccdd0102030405");
}

template <typename T> void ours(benchmark::State &state)
{
    Sink sink;
    vyObject<T> object;
    object.name = QStringLiteral("v");
    object.flags |= ObjectBase::Readable | ObjectBase::Writable;
    sink.bindObject(object);
    const QByteArray in = sampleBytes<T>();
    QByteArray out;
    out.reserve(64);
    long allocs = 0;
    for (auto _ : state) {
        const long before = allocationCount();
        object.setMetaValue(in, ObjectBase::Value);
        out.resize(0);
        object.getMetaValue(out, ObjectBase::Value);
        benchmark::DoNotOptimize(out.constData());
        allocs += allocationCount() - before;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    benchmark::DoNotOptimize(sink.events);
}

// The least a host link must do with the same bytes: compare with the slot, copy them in, copy
// them out.
template <typename T> void baseline(benchmark::State &state)
{
    const QByteArray in = sampleBytes<T>();
    char slot[64] = {};
    int slotSize = 0;
    QByteArray out;
    out.reserve(64);
    bool changed = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.constData());
        changed
            |= slotSize != in.size() || std::memcmp(slot, in.constData(), size_t(in.size())) != 0;
        std::memcpy(slot, in.constData(), size_t(in.size()));
        slotSize = in.size();
        benchmark::ClobberMemory();
        out.resize(0);
        out.append(slot, slotSize);
        benchmark::DoNotOptimize(out.constData());
    }
    benchmark::DoNotOptimize(changed);
}

} // namespace

BENCHMARK_TEMPLATE(ours, bool)->Name("valueobject/bool/ours");
BENCHMARK_TEMPLATE(baseline, bool)->Name("valueobject/bool/baseline");
BENCHMARK_TEMPLATE(ours, int)->Name("valueobject/int/ours");
BENCHMARK_TEMPLATE(baseline, int)->Name("valueobject/int/baseline");
BENCHMARK_TEMPLATE(ours, float)->Name("valueobject/float/ours");
BENCHMARK_TEMPLATE(baseline, float)->Name("valueobject/float/baseline");
BENCHMARK_TEMPLATE(ours, double)->Name("valueobject/double/ours");
BENCHMARK_TEMPLATE(baseline, double)->Name("valueobject/double/baseline");
BENCHMARK_TEMPLATE(ours, QString)->Name("valueobject/QString/ours");
BENCHMARK_TEMPLATE(baseline, QString)->Name("valueobject/QString/baseline");
BENCHMARK_TEMPLATE(ours, QByteArray)->Name("valueobject/QByteArray/ours");
BENCHMARK_TEMPLATE(baseline, QByteArray)->Name("valueobject/QByteArray/baseline");

BENCHMARK_MAIN();
