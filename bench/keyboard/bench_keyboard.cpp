// Time from a key press injected with XTEST to Keyboard's "key" event, over 1000 keys on a private
// X server: median and 99th percentile. The baseline is the least any client can see: the same
// injection followed by a round trip to the server (XSync), after which the server has the key.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "keyboard.h"
#include "xvfbserver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int keyCount = 1000;
using Clock = std::chrono::steady_clock;

struct Figures
{
    double median = 0;
    double p99 = 0;
    bool valid = false;
};

Figures figures(std::vector<double> seconds)
{
    Figures f;
    if (seconds.empty())
        return f;
    std::sort(seconds.begin(), seconds.end());
    f.median = seconds[seconds.size() / 2];
    f.p99 = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)];
    f.valid = true;
    return f;
}

Display *display = nullptr;

Figures measureOurs()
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
    return figures(seconds);
}

Figures measureBaseline()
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
    return figures(seconds);
}

const Figures &ours()
{
    static const Figures f = measureOurs();
    return f;
}

const Figures &baseline()
{
    static const Figures f = measureBaseline();
    return f;
}

// Measured once, on first use (after main() has started the X server).
void report(benchmark::State &state, const Figures &(*source)(), double Figures::*which)
{
    const Figures &f = source();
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

BENCHMARK_CAPTURE(report, ours_median, &ours, &Figures::median)
    ->Name("keyboard/median/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, baseline_median, &baseline, &Figures::median)
    ->Name("keyboard/median/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, ours_p99, &ours, &Figures::p99)
    ->Name("keyboard/p99/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, baseline_p99, &baseline, &Figures::p99)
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
