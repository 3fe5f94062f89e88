#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "testmain.h"
#include "xdotool.h"

// vyperiphery-run on a setup whose key presses move the cursor, on the test's X server.
class tst_Runner : public QObject
{
    Q_OBJECT
private slots:
    void runsTheSetupUntilSigterm();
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

VY_TEST_MAIN_X11(tst_Runner)
#include "tst_runner.moc"
