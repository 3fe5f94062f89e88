#include <QtTest>

#include <unistd.h>

#include "componentbase.h"
#include "hostdriver.h"
#include "messagecapture.h"
#include "pulseserver.h"
#include "vyperiphery.h"

namespace {

// Rounds per type: what the module must survive; fewer under AddressSanitizer, which makes every
// allocation several times slower (its leak check at exit covers the rounds all the same).
#if defined(__SANITIZE_ADDRESS__)
constexpr int rounds = 300;
constexpr bool measureResident = false;
#else
constexpr int rounds = 10000;
constexpr bool measureResident = true;
#endif
// Resident memory is read after this many rounds, once caches and pools have grown, and must
// stay within the bound for the rest: 10 MiB over the remaining 9000 rounds is about 1 KiB a round.
constexpr int warmRounds = rounds / 10;
constexpr qint64 residentGrowthBound = 10 * 1024 * 1024;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Host writes that leave the instance as it was: each input gets the bytes it holds, and every
// object is read. Settings are left alone: a serial setting reopens the port, and the serial
// library takes and syncs a lock file on every open, which would make this test about the disk.
void writeAndRead(HostDriver &host)
{
    for (ObjectBase *object : host.component()->objects()) {
        host.readBytes(object->name);
        if ((object->flags & ObjectBase::Input) == ObjectBase::Input
            && !(object->flags & ObjectBase::Setting))
            host.writeBytes(object->name, host.peekBytes(object->name));
        host.readBytes(object->name);
    }
}

} // namespace

// Every registered type through many rounds of a host's whole lifecycle: factory, onCreate, host
// writes and reads, onDestroy, delete. LeakSanitizer (in the sanitizer build) reports what a
// round leaves behind; here resident memory must stay flat.
class tst_Churn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lifecycle_data();
    void lifecycle();

private:
    PulseServer m_pulse;
    std::unique_ptr<vyPeriphery> m_module;
};

void tst_Churn::initTestCase()
{
    // The tone components talk to the audio server as they would on a desktop.
    QVERIFY(m_pulse.start());
    m_module = std::make_unique<vyPeriphery>();
    QCOMPARE(m_module->componentTypeIds.size(), 14);
}

void tst_Churn::lifecycle_data()
{
    QTest::addColumn<uint>("typeId");
    for (uint typeId : m_module->componentTypeIds)
        QTest::newRow(qPrintable(m_module->componentPrototypes.value(typeId)->typeName()))
            << typeId;
}

void tst_Churn::lifecycle()
{
    QFETCH(uint, typeId);
    // The components' own lines (a port that does not exist, an empty URL) come every round;
    // a warning means something went wrong on the way and ends the test.
    MessageCapture messages;
    HostDriver host;
    qint64 warm = -1;
    qint64 largest = 0;
    for (int round = 0; round < rounds; ++round) {
        ComponentBase *instance = m_module->createInstance(typeId, QStringLiteral("churn"));
        QVERIFY2(instance, qPrintable(QStringLiteral("round %1: no instance made").arg(round)));
        host.attach(instance);
        writeAndRead(host);
        m_module->destroyInstance(instance);
        // Deferred deletions (replies, players) and queued calls run as a host's loop would.
        if (round % 16 == 15)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QStringList warnings = messages.lines(QtWarningMsg) + messages.lines(QtCriticalMsg);
        QVERIFY2(warnings.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(warnings.join("; "))));
        messages.clear();
        if (round + 1 == warmRounds)
            warm = residentBytes();
        if (round + 1 > warmRounds)
            largest = qMax(largest, residentBytes());
    }
    QVERIFY2(m_module->instances().isEmpty(), "an instance was not destroyed");
    if (measureResident) {
        QVERIFY(warm > 0);
        qInfo("resident after %d rounds: %.1f MiB, largest after: %.1f MiB", warmRounds,
              warm / 1048576.0, largest / 1048576.0);
        QVERIFY2(
            largest - warm <= residentGrowthBound,
            qPrintable(
                QStringLiteral("resident memory grew by %1 KiB").arg((largest - warm) / 1024)));
    }
}

QTEST_MAIN(tst_Churn)
#include "tst_churn.moc"
