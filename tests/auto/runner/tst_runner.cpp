#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include "testmain.h"
#include "xdotool.h"
#include "xvfbserver.h"

// vyperiphery-run on a setup whose key presses move the cursor, on the test's X server; and on a
// display of its own that goes away while it runs and comes back.
class tst_Runner : public QObject
{
    Q_OBJECT
private slots:
    void runsTheSetupUntilSigterm();
    void displayGoesAwayAndComesBack();
};

void tst_Runner::runsTheSetupUntilSigterm()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString setupFile = dir.filePath("keys-move-the-cursor.json");
    QFile file(setupFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"module": "vyPeriphery", "version": 2,
                  "instances": [{"type": "Keyboard", "name": "Keys"},
                                {"type": "Mouse", "name": "Pointer"}],
                  "wires": [{"from": "Keys.key", "to": "Pointer.input_x"}]})");
    file.close();
    QVERIFY(Xdotool::run({ "mousemove", "600", "500" }));

    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program picks its platform itself, as it does when a person starts it.
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    runner.setProcessEnvironment(environment);
    QString errors;
    connect(&runner, &QProcess::readyReadStandardError, this,
            [&] { errors += QString::fromLocal8Bit(runner.readAllStandardError()); });
    runner.start(QStringLiteral(VY_RUNNER_PATH), { setupFile });
    QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));

    QTRY_VERIFY2_WITH_TIMEOUT(errors.contains("running"), qPrintable(errors), 20000);
    QVERIFY2(errors.contains(QStringLiteral("running %1: 2 instance(s), 1 wire(s)").arg(setupFile)),
             qPrintable(errors));
    QVERIFY2(!errors.contains("setup:"), qPrintable(errors));

    QVERIFY(Xdotool::run({ "key", "a" }));
    QTRY_COMPARE(Xdotool::pointer(), QPoint(65, 500));
    QVERIFY(Xdotool::run({ "key", "space" }));
    QTRY_COMPARE(Xdotool::pointer(), QPoint(32, 500));

    QCOMPARE(runner.state(), QProcess::Running);
    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(20000));
    errors += QString::fromLocal8Bit(runner.readAllStandardError());
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY2(errors.contains("signal 15: stopping"), qPrintable(errors));
    QVERIFY2(errors.trimmed().endsWith("stopped"), qPrintable(errors));
}

// The display is killed under the running setup: the input components say so once each and the
// program runs on; a new server on the same display number is found again, and the keys move the
// cursor on it.
void tst_Runner::displayGoesAwayAndComesBack()
{
    XvfbServer desktop;
    QVERIFY(desktop.start());
    const QString display = desktop.displayName();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString setupFile = dir.filePath("beeper-and-input.json");
    QFile file(setupFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"module": "vyPeriphery", "version": 2,
                  "instances": [{"type": "Beeper", "name": "Beep"},
                                {"type": "Keyboard", "name": "Keys"},
                                {"type": "Mouse", "name": "Pointer"},
                                {"type": "KeyboardArrows", "name": "Arrows"},
                                {"type": "KeyEvents", "name": "Events"},
                                {"type": "MouseState", "name": "Follow"}],
                  "wires": [{"from": "Keys.key", "to": "Pointer.input_x"}]})");
    file.close();

    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", display);
    runner.setProcessEnvironment(environment);
    QString errors;
    connect(&runner, &QProcess::readyReadStandardError, this,
            [&] { errors += QString::fromLocal8Bit(runner.readAllStandardError()); });
    runner.start(QStringLiteral(VY_RUNNER_PATH), { setupFile });
    QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(errors.contains("running"), qPrintable(errors), 20000);
    QVERIFY2(errors.contains(QStringLiteral("running %1: 6 instance(s), 1 wire(s)").arg(setupFile)),
             qPrintable(errors));
    QVERIFY(Xdotool::run({ "mousemove", "600", "500" }, display));
    QVERIFY(Xdotool::run({ "key", "a" }, display));
    QTRY_COMPARE(Xdotool::pointer(display), QPoint(65, 500));

    const QString keysGone = QStringLiteral("the X display went away: no keys are seen until it "
                                            "returns");
    const QString keysBack = QStringLiteral("the X display is back: keys are seen again");
    const QStringList gone = {
        "Keys: " + keysGone,
        "Arrows: " + keysGone,
        "Events: " + keysGone,
        "Pointer: the X display went away: the cursor is neither read nor moved until it returns",
        "Follow: the X display went away: the pointer is not followed until it returns",
    };
    const QStringList back = {
        "Keys: " + keysBack,
        "Arrows: " + keysBack,
        "Events: " + keysBack,
        "Pointer: the X display is back: the cursor is read and moved again",
        "Follow: the X display is back: the pointer is followed again",
    };
    const auto saidAll = [&errors](const QStringList &lines) {
        return std::all_of(lines.begin(), lines.end(),
                           [&errors](const QString &line) { return errors.contains(line); });
    };

    desktop.kill();
    QTRY_VERIFY2_WITH_TIMEOUT(saidAll(gone) || runner.state() != QProcess::Running,
                              qPrintable(errors), 20000);
    QVERIFY2(runner.state() == QProcess::Running, qPrintable(errors));
    QVERIFY2(saidAll(gone), qPrintable(errors));

    QVERIFY(desktop.start(1280, 1024, display));
    QTRY_VERIFY2_WITH_TIMEOUT(saidAll(back) || runner.state() != QProcess::Running,
                              qPrintable(errors), 20000);
    QVERIFY2(saidAll(back), qPrintable(errors));
    QVERIFY(Xdotool::run({ "mousemove", "600", "300" }, display));
    QVERIFY(Xdotool::run({ "key", "a" }, display));
    QTRY_COMPARE(Xdotool::pointer(display), QPoint(65, 300));

    QCOMPARE(runner.state(), QProcess::Running);
    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(20000));
    errors += QString::fromLocal8Bit(runner.readAllStandardError());
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY2(errors.trimmed().endsWith("stopped"), qPrintable(errors));
    // Once each: one loss, one return.
    for (const QString &line : gone + back)
        QVERIFY2(errors.count(line) == 1, qPrintable(line + "\n" + errors));
}

VY_TEST_MAIN_X11(tst_Runner)
#include "tst_runner.moc"
