#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "componentbase.h"
#include "globalconsole.h"
#include "homielink.h"
#include "linksettings.h"
#include "setup.h"
#include "terminationsignals.h"
#include "vyperiphery.h"
#include "wiring.h"

namespace {

const char usage[] = R"(Usage: vyperiphery-run SETUP.json
       vyperiphery-run --help

Runs a setup of vyPeriphery without a window: builds the module, creates the setup's instances
with their settings, makes its wires, and runs until it receives SIGINT or SIGTERM. Then it ends
every instance's working life and exits with status 0.

A setup is the JSON file the window saves (File > Save setup); see the README for its format.
Problems inside the setup (an unknown type, a setting or wire that cannot be made) are reported
and skipped, the rest runs; after the first 100 the rest are counted in one line. A setup makes
at most 10000 instances and 20000 wires. A file that cannot be read (it must be a regular file of
at most 16 MiB: no FIFO, device or socket), or is not a setup at all, ends the program at once
with status 2 and the reason.

Console lines, component log lines and Qt messages go to standard error, one line each, with a
time stamp.

The cursor and keyboard components need an X display (DISPLAY); without one they say so and see
nothing of the desktop, and the other components run as usual. When the display goes away while
they run, each says so in its log, sees and moves nothing, and looks for the display again every
2 seconds; the other components run on, and when the display is back the cursor and keyboard
components say so and work again.

When the setup has a "link" section, the module also shows on an MQTT broker as a Homie device
(homie/5/<device>/...), and stopping publishes its state "disconnected" before the exit.
)";

void writeLine(const QString &text)
{
    const QString line = GlobalConsole::format(text, QDateTime::currentDateTime());
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    writeLine(GlobalConsole::messageLine(type, text));
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }

    // The runner shows no window, so Qt need not hold a connection to the X display: Qt's X
    // platform ends the process when its connection breaks, and a display that goes away must
    // cost only the components that use it. Those open connections of their own to the display
    // DISPLAY names, say when it goes away and carry on when it is back.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messageHandler);
    QGuiApplication app(argc, argv);
    const QString setupFile = QString::fromLocal8Bit(argv[1]);

    // The module lives for the whole process, as in the window program.
    static vyPeriphery *const module = new vyPeriphery;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        writeLine(QStringLiteral("no X display: Mouse, Keyboard and KeyboardArrows see nothing of "
                                 "the desktop; the other components run"));

    QObject::connect(module, &ModuleBaseAppRKV::instanceCreated, &app, [](ComponentBase *instance) {
        const QString name = *instance->instanceName.valuePtr;
        QObject::connect(
            instance, &ComponentBase::lineLogged, instance,
            [name](const QString &line) { writeLine(name + QStringLiteral(": ") + line); });
    });
    QObject::connect(
        module->wiring(), &Wiring::instanceWiresRemoved, &app, [](const QString &name, int count) {
            writeLine(QStringLiteral("%1 ended, %2 wire(s) removed").arg(name).arg(count));
        });

    Setup setup(*module);
    if (!setup.load(setupFile)) {
        writeLine(QStringLiteral("cannot run: %1").arg(setup.error()));
        return 2;
    }
    for (const QString &problem : setup.problems())
        writeLine(QStringLiteral("setup: %1").arg(problem));
    writeLine(QStringLiteral("running %1: %2 instance(s), %3 wire(s)")
                  .arg(setupFile)
                  .arg(setup.created().size())
                  .arg(setup.wiresMade()));

    std::unique_ptr<HomieLink> link;
    if (setup.hasLink()) {
        QStringList problems;
        const LinkSettings settings = LinkSettings::fromJson(setup.link(), *module, &problems,
                                                             QFileInfo(setupFile).absolutePath());
        for (const QString &problem : qAsConst(problems))
            writeLine(QStringLiteral("setup: %1").arg(problem));
        link = std::make_unique<HomieLink>(*module, settings);
        link->start();
    }

    TerminationSignals stopSignals;
    bool stopping = false;
    QObject::connect(
        &stopSignals, &TerminationSignals::received, &app, [&link, &stopping](int number) {
            writeLine(QStringLiteral("signal %1: stopping").arg(number));
            // A second signal does not wait for the broker any longer.
            if (!link || stopping) {
                QCoreApplication::quit();
                return;
            }
            stopping = true;
            QObject::connect(link.get(), &HomieLink::stopped, qApp, &QCoreApplication::quit);
            QTimer::singleShot(HomieLink::stopWaitMs, qApp, &QCoreApplication::quit);
            link->stop();
        });
    const int code = app.exec();
    link.reset();

    // Every instance's working life ends before the application object goes.
    while (!module->instances().isEmpty())
        module->destroyInstance(module->instances().last());
    writeLine(QStringLiteral("stopped"));
    return code;
}
