// A wire's delivery against a direct host write of the same bytes on the same target. "ours" is
// the whole path: the source publishes its output, the wiring converts the value and writes it to
// the target's input as a host does; "baseline" is that host write alone. Each iteration writes
// the other of two values, so every write is a change. The counter "allocs" is the number of heap
// allocations per iteration.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <cstring>

#include "allocationcounter.h"
#include "componentbase.h"
#include "componentfactory.h"
#include "modulebaseapprkv.h"
#include "vyobject.h"
#include "wire.h"
#include "wiring.h"

namespace {

// Outputs of the three numeric types; the benchmark sets a value and publishes it.
class Source : public ComponentBase
{
public:
    explicit Source(QObject *parent = nullptr)
        : ComponentBase(QStringLiteral("Source"), QStringLiteral("publishes"), parent)
    {
        registerObject(i, QStringLiteral("i"), ObjectBase::Output);
        registerObject(f, QStringLiteral("f"), ObjectBase::Output);
        registerObject(d, QStringLiteral("d"), ObjectBase::Output);
    }
    vyObject<int> i;
    vyObject<float> f;
    vyObject<double> d;
};

// Inputs that only count their events: the cheapest target a wire can have.
class Target : public ComponentBase
{
public:
    explicit Target(QObject *parent = nullptr)
        : ComponentBase(QStringLiteral("Target"), QStringLiteral("counts events"), parent)
    {
        registerObject(f, QStringLiteral("f"), ObjectBase::Input);
        registerObject(i, QStringLiteral("i"), ObjectBase::Input);
    }
    void objectReceiveEvent(QString) override { ++events; }
    void objectChangeEvent(QString) override { ++events; }
    vyObject<float> f;
    vyObject<int> i;
    long events = 0;
};

class Module : public ModuleBaseAppRKV
{
public:
    Module()
        : ModuleBaseAppRKV(QStringLiteral("bench"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("0"))
    {
        registerComponentType(new Source, &createComponent<Source>);
        registerComponentType(new Target, &createComponent<Target>);
        source = static_cast<Source *>(
            createInstance(ComponentBase::typeIdOf(QStringLiteral("Source")), QStringLiteral("S")));
        target = static_cast<Target *>(
            createInstance(ComponentBase::typeIdOf(QStringLiteral("Target")), QStringLiteral("T")));
    }
    Source *source = nullptr;
    Target *target = nullptr;
};

template <typename T> QByteArray bytesOf(T value)
{
    QByteArray bytes(int(sizeof value), '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// One row: the source output, the target input, the two source values and the two target bytes
// they convert to.
template <typename From, typename To> struct Row
{
    vyObject<From> Source::*output;
    const char *outputName;
    vyObject<To> Target::*input;
    const char *inputName;
    From values[2];
    To converted[2];
};

const Row<int, float> intToFloat { &Source::i, "i", &Target::f, "f", { 7, -3 }, { 7.0f, -3.0f } };
const Row<float, float> floatToFloat { &Source::f,      "f", &Target::f, "f", { 1.5f, -2.25f },
                                       { 1.5f, -2.25f } };
const Row<double, int> doubleToInt { &Source::d,     "d",
                                     &Target::i,     "i",
                                     { 3.9, -1e10 }, { 3, -2147483647 - 1 } };

template <typename From, typename To> void ours(benchmark::State &state, const Row<From, To> &row)
{
    Module module;
    vyObject<From> &output = module.source->*row.output;
    vyObject<To> &input = module.target->*row.input;
    Wire *wire = module.wiring()->connectObjects(module.source, QString::fromLatin1(row.outputName),
                                                 module.target, QString::fromLatin1(row.inputName));
    if (!wire) {
        state.SkipWithError("no wire");
        return;
    }
    // One delivery first: what is made once per instance (Qt's guard of a publishing component)
    // is not what a delivery costs.
    *output.valuePtr = row.values[1];
    output.setEvent();
    long allocs = 0;
    unsigned n = 0;
    for (auto _ : state) {
        const long before = allocationCount();
        *output.valuePtr = row.values[n & 1];
        output.setEvent();
        allocs += allocationCount() - before;
        ++n;
    }
    if (*input.valuePtr != row.converted[(n - 1) & 1] || wire->delivered() != n + 1)
        state.SkipWithError("the wire did not deliver what it should");
    state.counters["allocs"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    benchmark::DoNotOptimize(module.target->events);
}

template <typename From, typename To>
void baseline(benchmark::State &state, const Row<From, To> &row)
{
    Module module;
    vyObject<To> &input = module.target->*row.input;
    const QByteArray bytes[2] = { bytesOf(row.converted[0]), bytesOf(row.converted[1]) };
    input.setMetaValue(bytes[1], ObjectBase::Value);
    long allocs = 0;
    unsigned n = 0;
    for (auto _ : state) {
        const long before = allocationCount();
        input.setMetaValue(bytes[n & 1], ObjectBase::Value);
        allocs += allocationCount() - before;
        ++n;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    benchmark::DoNotOptimize(module.target->events);
}

} // namespace

BENCHMARK_CAPTURE(ours, intToFloat, intToFloat)->Name("wire/int-float/ours");
BENCHMARK_CAPTURE(baseline, intToFloat, intToFloat)->Name("wire/int-float/baseline");
BENCHMARK_CAPTURE(ours, floatToFloat, floatToFloat)->Name("wire/float-float/ours");
BENCHMARK_CAPTURE(baseline, floatToFloat, floatToFloat)->Name("wire/float-float/baseline");
BENCHMARK_CAPTURE(ours, doubleToInt, doubleToInt)->Name("wire/double-int/ours");
BENCHMARK_CAPTURE(baseline, doubleToInt, doubleToInt)->Name("wire/double-int/baseline");

int main(int argc, char **argv)
{
    // The wiring's poll timers and the components want an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
