// Time from a key press injected with XTEST to Keyboard's "key" event, over 1000 keys on a private
// X server: median and 99th percentile. The baseline is the least any client can see: the same
// injection followed by a round trip to the server (XSync), after which the server has the key.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <vector>

#include "keyboard.h"
#include "samplefigures.h"
#include "xvfbserver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int keyCount = 1000;
using Clock = std::chrono::steady_clock;

Display *display = nullptr;

SampleFigures measureOurs()
{
    const unsigned int code = XKeysymToKeycode(display, XK_a);
    Keyboard keyboard;
    keyboard.onCreate();
    Clock::time_point arrived;
    bool seen = false;
    QObject::connect(&keyboard, &ComponentBase::published, [&](const QString &name) {
        if (name == QLatin1String("key") && !seen) {
            arrived = Clock::now();
            seen = true;
        }
    });
    std::vector<double> seconds;
    for (int i = 0; i < keyCount + 20; ++i) {
        seen = false;
        const Clock::time_point injected = Clock::now();
        // A round trip, as the baseline makes: the X server handles injected input only on its
        // next turn, and with a mere flush that turn may be seconds away on an idle server.
        XTestFakeKeyEvent(display, code, True, 0);
        XSync(display, False);
        const Clock::time_point limit = injected + std::chrono::seconds(5);
        while (!seen && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        if (!seen)
            return {};
        // The first keys warm up the capture path.
        if (i >= 20)
            seconds.push_back(std::chrono::duration<double>(arrived - injected).count());
    }
    QCoreApplication::processEvents();
    keyboard.onDestroy();
    return SampleFigures::of(seconds);
}

SampleFigures measureBaseline()
{
    const unsigned int code = XKeysymToKeycode(display, XK_a);
    std::vector<double> seconds;
    for (int i = 0; i < keyCount + 20; ++i) {
        const Clock::time_point injected = Clock::now();
        XTestFakeKeyEvent(display, code, True, 0);
        XSync(display, False);
        const Clock::time_point taken = Clock::now();
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        if (i >= 20)
            seconds.push_back(std::chrono::duration<double>(taken - injected).count());
    }
    return SampleFigures::of(seconds);
}

const SampleFigures &ours()
{
    static const SampleFigures f = measureOurs();
    return f;
}

const SampleFigures &baseline()
{
    static const SampleFigures f = measureBaseline();
    return f;
}

// Measured once, on first use (after main() has started the X server).
void report(benchmark::State &state, const SampleFigures &(*source)(), double SampleFigures::*which)
{
    const SampleFigures &f = source();
    for (auto _ : state) {
        if (!f.valid) {
            state.SkipWithError("a key did not arrive");
            return;
        }
        state.SetIterationTime(f.*which);
    }
    state.counters["keys"] = keyCount;
}

} // namespace

BENCHMARK_CAPTURE(report, ours_median, &ours, &SampleFigures::median)
    ->Name("keyboard/median/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, baseline_median, &baseline, &SampleFigures::median)
    ->Name("keyboard/median/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, ours_p99, &ours, &SampleFigures::p99)
    ->Name("keyboard/p99/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, baseline_p99, &baseline, &SampleFigures::p99)
    ->Name("keyboard/p99/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    XvfbServer xserver;
    if (!xserver.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", xserver.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    display = XOpenDisplay(xserver.displayName().toLatin1().constData());
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
