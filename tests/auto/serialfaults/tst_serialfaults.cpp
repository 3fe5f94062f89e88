#include <QtTest>

#include "comportio.h"
#include "ptypair.h"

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

// ComPortIO while its device vanishes and returns again and again (a USB adapter pulled and
// plugged back), with messages arriving all the time: no crash, and every time the device is
// back the messages reach it again without the host doing anything.
class tst_SerialFaults : public QObject
{
    Q_OBJECT
private slots:
    void deviceVanishesAndReturns();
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

QTEST_MAIN(tst_SerialFaults)
#include "tst_serialfaults.moc"
