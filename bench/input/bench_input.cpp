// Time from an event injected with XTEST to its publication, on a private X server, median and
// 99th percentile over 1000 events: a key press to KeyEvents' "pressed", a pointer move to
// MouseState's "x". The baseline is the least any client can see: the same injection followed by
// a round trip to the server (XSync), after which the server has the event.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "hostdriver.h"
#include "keyevents.h"
#include "mousestate.h"
#include "samplefigures.h"
#include "xvfbserver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int eventCount = 1000;
constexpr int warmUp = 20;
using Clock = std::chrono::steady_clock;

Display *display = nullptr;

// Injects event i (and syncs), then the step that undoes it where there is one.
struct Injection
{
    std::function<void(int)> inject;
    std::function<void(int)> undo;
};

Injection keyInjection()
{
    const unsigned int code = XKeysymToKeycode(display, XK_a);
    return { [code](int) { XTestFakeKeyEvent(display, code, True, 0); },
             [code](int) { XTestFakeKeyEvent(display, code, False, 0); } };
}

Injection moveInjection()
{
    // Back and forth between two points, so that every move changes "x".
    return { [](int i) { XTestFakeMotionEvent(display, 0, 100 + (i % 2) * 50, 100, 0); }, nullptr };
}

// Injects events one at a time and times each until `component` publishes `object`.
SampleFigures measureOurs(ComponentBase &component, const QString &object,
                          const Injection &injection)
{
    component.onCreate();
    Clock::time_point arrived;
    bool seen = false;
    QObject::connect(&component, &ComponentBase::published, [&](const QString &name) {
        if (name == object && !seen) {
            arrived = Clock::now();
            seen = true;
        }
    });
    std::vector<double> seconds;
    for (int i = 0; i < eventCount + warmUp; ++i) {
        seen = false;
        const Clock::time_point injected = Clock::now();
        // A round trip, as the baseline makes: the X server handles injected input only on its
        // next turn, and with a mere flush that turn may be seconds away on an idle server.
        injection.inject(i);
        XSync(display, False);
        const Clock::time_point limit = injected + std::chrono::seconds(5);
        while (!seen && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (injection.undo) {
            injection.undo(i);
            XSync(display, False);
        }
        if (!seen)
            return {};
        if (i >= warmUp)
            seconds.push_back(std::chrono::duration<double>(arrived - injected).count());
        // The next move comes after the rate's interval (1 ms here), as a move from a person
        // does: it is published at once rather than held for the interval.
        const Clock::time_point free = arrived + std::chrono::milliseconds(1);
        while (Clock::now() < free)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    QCoreApplication::processEvents();
    component.onDestroy();
    return SampleFigures::of(seconds);
}

SampleFigures measureBaseline(const Injection &injection)
{
    std::vector<double> seconds;
    for (int i = 0; i < eventCount + warmUp; ++i) {
        const Clock::time_point injected = Clock::now();
        injection.inject(i);
        XSync(display, False);
        const Clock::time_point taken = Clock::now();
        if (injection.undo) {
            injection.undo(i);
            XSync(display, False);
        }
        if (i >= warmUp)
            seconds.push_back(std::chrono::duration<double>(taken - injected).count());
    }
    return SampleFigures::of(seconds);
}

const SampleFigures &keysOurs()
{
    static const SampleFigures f = [] {
        KeyEvents keys;
        return measureOurs(keys, QStringLiteral("pressed"), keyInjection());
    }();
    return f;
}

const SampleFigures &keysBaseline()
{
    static const SampleFigures f = measureBaseline(keyInjection());
    return f;
}

const SampleFigures &mouseOurs()
{
    static const SampleFigures f = [] {
        MouseState mouse;
        HostDriver host(&mouse);
        host.write("rate", 1000);
        return measureOurs(mouse, QStringLiteral("x"), moveInjection());
    }();
    return f;
}

const SampleFigures &mouseBaseline()
{
    static const SampleFigures f = measureBaseline(moveInjection());
    return f;
}

// Measured once, on first use (after main() has started the X server).
void report(benchmark::State &state, const SampleFigures &(*source)(), double SampleFigures::*which)
{
    const SampleFigures &f = source();
    for (auto _ : state) {
        if (!f.valid) {
            state.SkipWithError("an event was not published");
            return;
        }
        state.SetIterationTime(f.*which);
    }
    state.counters["events"] = eventCount;
}

void add(const char *name, const SampleFigures &(*source)(), double SampleFigures::*which)
{
    benchmark::RegisterBenchmark(name, report, source, which)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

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
    add("keyevents/median/ours", &keysOurs, &SampleFigures::median);
    add("keyevents/median/baseline", &keysBaseline, &SampleFigures::median);
    add("keyevents/p99/ours", &keysOurs, &SampleFigures::p99);
    add("keyevents/p99/baseline", &keysBaseline, &SampleFigures::p99);
    add("mousestate/median/ours", &mouseOurs, &SampleFigures::median);
    add("mousestate/median/baseline", &mouseBaseline, &SampleFigures::median);
    add("mousestate/p99/ours", &mouseOurs, &SampleFigures::p99);
    add("mousestate/p99/baseline", &mouseBaseline, &SampleFigures::p99);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
