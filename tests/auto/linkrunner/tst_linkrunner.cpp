#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "mosquittobroker.h"
#include "mqtttestclient.h"

// vyperiphery-run with a "link" section: the device appears on the broker, a stop says
// "disconnected", a killed process leaves "lost" behind.
class tst_LinkRunner : public QObject
{
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void noLinkSectionNoBroker();
};

namespace {

const QString state = QStringLiteral("homie/5/runner-pc/$state");

bool writeSetup(const QString &path, quint16 port, bool withLink)
{
    QByteArray json = R"({"module": "vyPeriphery", "version": 2,
      "instances": [{"type": "Beeper", "name": "Beep", "settings": {"freq": 500}}])";
    if (withLink)
        json += QStringLiteral(
                    R"(, "link": {"host": "127.0.0.1", "port": %1, "device": "runner-pc"})")
                    .arg(port)
                    .toUtf8();
    json += "}";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

} // namespace

void tst_LinkRunner::endings_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("disconnected");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("disconnected");
    QTest::newRow("SIGKILL") << int(SIGKILL) << QByteArray("lost");
}

void tst_LinkRunner::endings()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, last);
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    QTemporaryDir dir;
    const QString setup = dir.filePath(QStringLiteral("setup.json"));
    QVERIFY(writeSetup(setup, broker.port(), true));

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(QStringLiteral("homie/5/runner-pc/#")));

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    runner.setProcessEnvironment(environment);
    runner.start(QStringLiteral(VY_RUNNER_PATH), { setup });
    QVERIFY(runner.waitForStarted());
    QVERIFY(controller.waitForPayload(state, "ready", 20000));
    QCOMPARE(controller.last(QStringLiteral("homie/5/runner-pc/beep/freq")), QByteArray("500"));

    ::kill(pid_t(runner.processId()), signal);
    QVERIFY(runner.waitForFinished(10000));
    if (signal == SIGKILL) {
        QCOMPARE(runner.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 0);
    }
    QVERIFY(controller.waitForPayload(state, last));
    QCOMPARE(controller.last(state), last);

    // What a controller that comes later sees.
    MqttTestClient later;
    QVERIFY(later.connectToBroker(broker.port()));
    QVERIFY(later.subscribe(state));
    QVERIFY(later.sync());
    QCOMPARE(later.last(state), last);
    QVERIFY(later.messages().first().retained);
}

void tst_LinkRunner::noLinkSectionNoBroker()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    QTemporaryDir dir;
    const QString setup = dir.filePath(QStringLiteral("setup.json"));
    QVERIFY(writeSetup(setup, broker.port(), false));
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(QStringLiteral("homie/#")));

    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    runner.setProcessEnvironment(environment);
    runner.start(QStringLiteral(VY_RUNNER_PATH), { setup });
    QVERIFY(runner.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += runner.readAllStandardError()).contains("running"), 20000);
    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(10000));
    QCOMPARE(runner.exitCode(), 0);
    // The process is gone: whatever it sent is at the broker, and it sent nothing.
    QVERIFY(controller.sync());
    QVERIFY(controller.messages().isEmpty());
}

QTEST_GUILESS_MAIN(tst_LinkRunner)
#include "tst_linkrunner.moc"
