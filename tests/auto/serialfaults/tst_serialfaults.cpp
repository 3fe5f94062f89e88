#include <QtTest>

#include "comportio.h"
#include "hostdriver.h"
#include "ptypair.h"
#include "serialport.h"

namespace {

constexpr int cycles = 100;

QtMessageHandler previousHandler = nullptr;

// A hundred departures of the device make thousands of "closing" and "bytes dropped" lines.
void dropMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        previousHandler(type, context, text);
}

} // namespace

// ComPortIO and SerialPort while their device vanishes and returns again and again (a USB
// adapter pulled and plugged back), with messages going out all the time: no crash, and every
// time the device is back the messages reach it again without the host doing anything.
class tst_SerialFaults : public QObject
{
    Q_OBJECT
private slots:
    void deviceVanishesAndReturns();
    void serialPortVanishesAndReturns();
};

void tst_SerialFaults::deviceVanishesAndReturns()
{
    PtyPair pty;
    QVERIFY(pty.start());
    ComPortIO port;
    port.object(QStringLiteral("comport"))
        ->setMetaValue(pty.nearPath().toUtf8(), ObjectBase::Value);
    port.onCreate();
    QVERIFY(pty.nearOpenHere());

    previousHandler = qInstallMessageHandler(dropMessage);
    ObjectBase *message = port.object(QStringLiteral("ba_message"));
    int sent = 0;
    QTimer sender;
    sender.setInterval(2);
    connect(&sender, &QTimer::timeout, this, [&] {
        message->setMetaValue("m" + QByteArray::number(sent++) + "\n", ObjectBase::Value);
    });
    sender.start();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        pty.stop();
        // The port notices on its next write and closes; messages meanwhile are dropped.
        QTRY_VERIFY_WITH_TIMEOUT(!pty.nearOpenHere(), 10000);
        QVERIFY2(pty.restart(),
                 qPrintable(QStringLiteral("socat did not restart, cycle %1").arg(cycle)));
        // Bytes of messages sent after the device came back reach the far end.
        const QByteArray arrived = pty.readFar(4, 10000);
        QVERIFY2(arrived.size() == 4,
                 qPrintable(QStringLiteral("nothing arrived after return %1").arg(cycle)));
    }
    sender.stop();
    qInstallMessageHandler(previousHandler);
    QVERIFY(pty.nearOpenHere());
    port.onDestroy();
    QVERIFY(!pty.nearOpenHere());
    qInfo("%d messages sent over %d departures", sent, cycles);
}

// SerialPort also reads: each time the device is back, a line sent from the far end arrives
// whole, and what the component sends reaches the far end. Sends while it is gone are counted.
void tst_SerialFaults::serialPortVanishesAndReturns()
{
    constexpr int departures = 40;
    PtyPair pty;
    QVERIFY(pty.start());
    SerialPort port;
    HostDriver host(&port);
    host.write("port", pty.nearPath());
    port.onCreate();
    QVERIFY(pty.nearOpenHere());

    qint64 arrived = 0;
    int sent = 0;
    QTimer sender;
    sender.setInterval(2);
    connect(&sender, &QTimer::timeout, this,
            [&] { host.write("send", "m" + QByteArray::number(sent++) + "\n"); });
    sender.start();

    for (int cycle = 0; cycle < departures; ++cycle) {
        // Half a line before the device goes: it comes out when the line closes.
        const QByteArray half = "half " + QByteArray::number(cycle);
        QCOMPARE(pty.writeFar(half), qint64(half.size()));
        arrived += half.size();
        QTRY_COMPARE(host.peek<double>("bytesIn"), double(arrived));
        pty.stop();
        QTRY_COMPARE_WITH_TIMEOUT(host.peek<bool>("connected"), false, 10000);
        QVERIFY2(pty.restart(),
                 qPrintable(QStringLiteral("socat did not restart, cycle %1").arg(cycle)));
        QTRY_COMPARE_WITH_TIMEOUT(host.peek<bool>("connected"), true, 10000);
        const QByteArray line = "line " + QByteArray::number(cycle) + "\n";
        QCOMPARE(pty.writeFar(line), qint64(line.size()));
        arrived += line.size();
        QTRY_COMPARE(host.last<QByteArray>("received"), line.chopped(1));
        QVERIFY(host.values<QByteArray>("received").contains(half));
        QVERIFY2(pty.readFar(4, 10000).size() == 4,
                 qPrintable(QStringLiteral("nothing arrived after return %1").arg(cycle)));
    }
    sender.stop();
    QCOMPARE(host.values<bool>("connected").size(), 1 + 2 * departures);
    QVERIFY(host.peek<double>("bytesDropped") > 0);
    port.onDestroy();
    QVERIFY(!pty.nearOpenHere());
    qInfo("%d messages sent over %d departures, %g bytes of them dropped", sent, departures,
          host.peek<double>("bytesDropped"));
}

QTEST_MAIN(tst_SerialFaults)
#include "tst_serialfaults.moc"
