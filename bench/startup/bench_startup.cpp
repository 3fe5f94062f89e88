// Start-up on a private X server with a private audio server running, as on a desktop:
// - "window": from starting the program to its first top-level window being mapped, against a
//   bare Qt widget program;
// - "rss": resident memory one second after that, against the bare program;
// - "pluginload": QPluginLoader::load() plus instance() (the module's construction) of the plugin
//   in a fresh process, against a plugin with the same interface id and nothing in it;
// - "module": instance() alone, the module's construction with its prototypes.
// Each figure is the median of several runs, ours and the baseline taken in turn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <vector>

#include "childprocess.h"
#include "pulseserver.h"
#include "xvfbserver.h"

#include <X11/Xlib.h>

namespace {

constexpr int runs = 9;
using Clock = std::chrono::steady_clock;

QString displayName;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long residentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct WindowRun
{
    double seconds = -1;
    double residentMiB = -1;
};

// Starts program and waits for a top-level window to be mapped on the display.
WindowRun runProgram(const QString &program)
{
    WindowRun run;
    Display *display = XOpenDisplay(displayName.toLatin1().constData());
    if (!display)
        return run;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    ChildProcess child;
    const Clock::time_point started = Clock::now();
    if (child.start(program, {})) {
        const Clock::time_point limit = started + std::chrono::seconds(30);
        bool mapped = false;
        while (!mapped && Clock::now() < limit) {
            while (!mapped && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                mapped = event.type == MapNotify;
            }
            if (mapped)
                run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            else {
                pollfd p { ConnectionNumber(display), POLLIN, 0 };
                ::poll(&p, 1, 100);
            }
        }
        if (mapped) {
            const Clock::time_point settle = Clock::now() + std::chrono::seconds(1);
            while (Clock::now() < settle)
                ::poll(nullptr, 0, 50);
            run.residentMiB = double(residentKiB(child.pid())) / 1024.0;
        }
        child.stop();
    }
    XCloseDisplay(display);
    return run;
}

struct LoadRun
{
    double loadSeconds = -1;
    double instanceSeconds = -1;
};

QString selfPath;

// Loads plugin in a fresh copy of this program ("--load-plugin PATH OUT") and reads its timings.
LoadRun runLoad(const QString &plugin)
{
    LoadRun run;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("times"));
    ChildProcess child;
    if (!child.start(selfPath, { QStringLiteral("--load-plugin"), plugin, out }))
        return run;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (child.isRunning() && Clock::now() < limit)
        ::poll(nullptr, 0, 20);
    child.stop();
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() == 2) {
        run.loadSeconds = fields[0].toDouble();
        run.instanceSeconds = fields[1].toDouble();
    }
    return run;
}

int loadPlugin(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPluginLoader loader(QString::fromLocal8Bit(argv[2]));
    const Clock::time_point start = Clock::now();
    if (!loader.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(loader.errorString()));
        return 1;
    }
    const Clock::time_point loaded = Clock::now();
    QObject *instance = loader.instance();
    const Clock::time_point made = Clock::now();
    if (!instance)
        return 1;
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::number(std::chrono::duration<double>(made - start).count(), 'g', 9) + ' '
              + QByteArray::number(std::chrono::duration<double>(made - loaded).count(), 'g', 9));
    out.close();
    // The process ends here: a host keeps its modules until it exits.
    std::fflush(nullptr);
    std::_Exit(0);
}

struct Figures
{
    double window = -1, resident = -1, load = -1, module = -1;
};

struct Measured
{
    Figures ours, baseline;
};

const Measured &measured()
{
    static const Measured m = [] {
        std::vector<double> window[2], resident[2], load[2], module[2];
        for (int i = 0; i < runs; ++i) {
            const WindowRun w[2] = { runProgram(QStringLiteral(VY_PROGRAM_PATH)),
                                     runProgram(QStringLiteral(BARE_PROGRAM_PATH)) };
            const LoadRun l[2] = { runLoad(QStringLiteral(VY_PLUGIN_PATH)),
                                   runLoad(QStringLiteral(BARE_PLUGIN_PATH)) };
            for (int k = 0; k < 2; ++k) {
                if (w[k].seconds >= 0)
                    window[k].push_back(w[k].seconds);
                if (w[k].residentMiB >= 0)
                    resident[k].push_back(w[k].residentMiB);
                if (l[k].loadSeconds >= 0) {
                    load[k].push_back(l[k].loadSeconds);
                    module[k].push_back(l[k].instanceSeconds);
                }
            }
        }
        Measured result;
        Figures *f[2] = { &result.ours, &result.baseline };
        // A run that failed (a slow machine may miss the 30 s limit) is left out; a figure
        // needs most of its runs.
        const size_t enough = runs / 2 + 1;
        for (int k = 0; k < 2; ++k) {
            if (window[k].size() >= enough)
                f[k]->window = median(window[k]);
            if (resident[k].size() >= enough)
                f[k]->resident = median(resident[k]);
            if (load[k].size() >= enough) {
                f[k]->load = median(load[k]);
                f[k]->module = median(module[k]);
            }
        }
        return result;
    }();
    return m;
}

void report(benchmark::State &state, bool ours, double Figures::*which, bool isTime)
{
    const Figures &f = ours ? measured().ours : measured().baseline;
    for (auto _ : state) {
        if (f.*which < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        // Memory rows carry their figure as a counter; their time is meaningless.
        state.SetIterationTime(isTime ? f.*which : 1e-9);
    }
    if (!isTime)
        state.counters["MiB"] = f.*which;
}

} // namespace

#define VY_STARTUP_ROW(row, member, isTime)                                                        \
    BENCHMARK_CAPTURE(report, row##_ours, true, &Figures::member, isTime)                          \
        ->Name("startup/" #row "/ours")                                                            \
        ->Iterations(1)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(report, row##_baseline, false, &Figures::member, isTime)                     \
        ->Name("startup/" #row "/baseline")                                                        \
        ->Iterations(1)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond);

VY_STARTUP_ROW(window, window, true)
VY_STARTUP_ROW(pluginload, load, true)
VY_STARTUP_ROW(module, module, true)
VY_STARTUP_ROW(rss, resident, false)

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--load-plugin") == 0)
        return loadPlugin(argc, argv);
    selfPath = QString::fromLocal8Bit(argv[0]);
    XvfbServer xserver;
    if (!xserver.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    displayName = xserver.displayName();
    // Held for the whole run: the server resets when its last client leaves, and a program
    // started during the reset waits for it or cannot connect at all.
    Display *keeper = XOpenDisplay(displayName.toLatin1().constData());
    if (!keeper) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    qputenv("DISPLAY", displayName.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    PulseServer pulse;
    if (!pulse.start()) {
        std::fprintf(stderr, "cannot start the private audio server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(keeper);
    return 0;
}
