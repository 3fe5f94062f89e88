#include <QtTest>

#include <unistd.h>

#include "componentbase.h"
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
void writeAndRead(ComponentBase *component)
{
    for (ObjectBase *object : component->objects()) {
        QByteArray bytes;
        object->getMetaValue(bytes, ObjectBase::Value);
        if ((object->flags & ObjectBase::Input) == ObjectBase::Input
            && !(object->flags & ObjectBase::Setting))
            object->setMetaValue(bytes, ObjectBase::Value);
        QByteArray again;
        object->getMetaValue(again, ObjectBase::Value);
    }
}

QtMessageHandler previousHandler = nullptr;
int droppedMessages = 0;

// Ten thousand rounds of the components' log lines (a port that does not exist, an empty URL)
// would only slow the test down.
void dropMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg)
        previousHandler(type, context, text);
    ++droppedMessages;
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
    QCOMPARE(m_module->componentTypeIds.size(), 8);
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
    previousHandler = qInstallMessageHandler(dropMessage);
    qint64 warm = -1;
    qint64 largest = 0;
    for (int round = 0; round < rounds; ++round) {
        ComponentBase *instance = m_module->createInstance(typeId, QStringLiteral("churn"));
        if (!instance)
            break;
        writeAndRead(instance);
        m_module->destroyInstance(instance);
        // Deferred deletions (replies, players) and queued calls run as a host's loop would.
        if (round % 16 == 15)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (round + 1 == warmRounds)
            warm = residentBytes();
        if (round + 1 > warmRounds)
            largest = qMax(largest, residentBytes());
    }
    qInstallMessageHandler(previousHandler);
    QVERIFY2(m_module->instances().isEmpty(), "an instance was not created or not destroyed");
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
