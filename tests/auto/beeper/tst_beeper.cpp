#include <QElapsedTimer>
#include <QTest>

#include "beeper.h"
#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"

namespace {

constexpr int recordRate = PulseServer::recordRate;

} // namespace

// Beeper on a real output (a PulseAudio null sink, recorded). A beep's edges are seen through the
// sink, which renders and is recorded in quanta of about 20 ms: its start waits until the output's
// buffer (80 ms) is queued, its end comes at once, and a timer may fire late on a busy machine.
class TestBeeper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void oneBeep();
    void secondTrueRestartsTheBeep();
    void falseCutsTheBeepShort();
    void onDestroyDuringBeep();
    void triggerBeforeOnCreate();
    void beepIsAsLongAsAsked_data();
    void beepIsAsLongAsAsked();

private:
    PulseServer m_pulse;
};

void TestBeeper::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
}

void TestBeeper::identity()
{
    Beeper beeper;
    HostDriver host(&beeper);
    QCOMPARE(beeper.typeName(), QStringLiteral("Beeper"));
    QCOMPARE(host.peek<QString>("description"), QStringLiteral("Beeper"));
    QStringList names;
    for (ObjectBase *o : beeper.objects())
        names << QStringLiteral("%1:%2").arg(o->name).arg(o->flags, 0, 16);
    QCOMPARE(names, QStringList({ "volume:e", "freq:e", "duration:e", "trigger:5" }));
    // Initial values as a host reads them.
    QCOMPARE(host.peek<float>("volume"), 50.0f);
    QCOMPARE(host.peek<float>("freq"), 440.0f);
    QCOMPARE(host.peek<int>("duration"), 0);
    QCOMPARE(host.peekBytes("trigger"), QByteArray(1, '\0'));
}

void TestBeeper::oneBeep()
{
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", 500));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(!beeper.isPlaying(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 1500, 20000);

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const auto segments = Pcm::soundSegments(rec, recordRate);
    qInfo("%s", qPrintable(Pcm::describe(segments)));
    QCOMPARE(segments.size(), 1);
    QVERIFY2(segments[0].lengthMs() > 400 && segments[0].lengthMs() < 620,
             qPrintable(Pcm::describe(segments)));
    const int from = int(segments[0].startMs * recordRate / 1000) + recordRate / 20;
    const int to = int(segments[0].endMs * recordRate / 1000) - recordRate / 20;
    QVERIFY(qAbs(Pcm::frequency(rec, recordRate, from, to) - 440) < 1);
    QVERIFY(qAbs(Pcm::peak(rec, from, to) - 0.5) < 0.01);
}

// A second true 300 ms into a 500 ms beep: the beep ends 500 ms after the second.
void TestBeeper::secondTrueRestartsTheBeep()
{
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", 500));
    const int mark = m_pulse.recordedCount();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.write("trigger", true));
    QTest::qWait(300);
    const qint64 second = clock.elapsed();
    QVERIFY(beeper.isPlaying());
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(!beeper.isPlaying(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 1500, 20000);

    const auto segments = m_pulse.soundSince(mark);
    qInfo("second true at %lld ms: %s", second, qPrintable(Pcm::describe(segments)));
    QVERIFY(!segments.isEmpty());
    const double span = segments.last().endMs - segments.first().startMs;
    QVERIFY2(qAbs(span - (second + 500)) < 100, qPrintable(Pcm::describe(segments)));
}

void TestBeeper::falseCutsTheBeepShort()
{
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", 1000));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_pulse.soundSince(mark).isEmpty() && m_pulse.msRecordedSince(mark) > 300, 20000);
    const int stopMark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", false));
    QVERIFY(!beeper.isPlaying());
    // "trigger" false while silent stops the stopped sound once more.
    QVERIFY(host.write("trigger", false));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(stopMark) > 1200, 20000);

    const auto segments = m_pulse.soundSince(mark);
    const double stopMs = (stopMark - mark) * 1000.0 / recordRate;
    qInfo("stop at %.0f: %s", stopMs, qPrintable(Pcm::describe(segments)));
    QCOMPARE(segments.size(), 1);
    QVERIFY2(segments[0].endMs < stopMs + 100, qPrintable(Pcm::describe(segments)));
}

void TestBeeper::onDestroyDuringBeep()
{
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", 1000));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pulse.soundSince(mark).isEmpty(), 20000);
    const int destroyMark = m_pulse.recordedCount();
    beeper.onDestroy();
    QVERIFY(!beeper.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(destroyMark) > 1200, 20000);
    QVERIFY(Pcm::peak(m_pulse.recordedSamples(), destroyMark + recordRate / 10) < 0.05);
}

// A "trigger" before onCreate starts the beep; it ends "duration" after onCreate.
void TestBeeper::triggerBeforeOnCreate()
{
    Beeper beeper;
    HostDriver host(&beeper);
    QVERIFY(host.write("duration", 200));
    QVERIFY(host.write("trigger", true));
    QVERIFY(beeper.isPlaying());
    beeper.onCreate();
    QTRY_VERIFY(!beeper.isPlaying());
    beeper.onDestroy();
}

void TestBeeper::beepIsAsLongAsAsked_data()
{
    QTest::addColumn<int>("duration");
    QTest::newRow("30 ms") << 30;
    QTest::newRow("100 ms") << 100;
    QTest::newRow("450 ms") << 450;
}

// The output ends a beep itself after "duration", to the sample, and its stream stays until the
// sink has played it out: a busy machine, on which the timer fires late, neither lengthens nor
// cuts it. The recorder runs at 4 ms here, so that the start of each beep it misses (see
// PulseServer::startRecorder) stays below that.
void TestBeeper::beepIsAsLongAsAsked()
{
    QFETCH(int, duration);
    QVERIFY(m_pulse.startRecorder(4));
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", duration));
    QVector<double> lengths;
    for (int i = 0; i < 3; ++i) {
        const int mark = m_pulse.recordedCount();
        QVERIFY(host.write("trigger", true));
        QTRY_VERIFY_WITH_TIMEOUT(!beeper.isPlaying(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > duration + 300, 20000);
        const auto segments = m_pulse.soundSince(mark);
        QCOMPARE(segments.size(), 1);
        lengths << segments[0].lengthMs();
    }
    beeper.onDestroy();
    QVERIFY(m_pulse.startRecorder());
    qInfo("beeps of %d ms: %.1f, %.1f, %.1f ms", duration, lengths[0], lengths[1], lengths[2]);
    for (double length : lengths)
        QVERIFY2(qAbs(length - duration) < 10, qPrintable(QString::number(length)));
}

QTEST_MAIN(TestBeeper)
#include "tst_beeper.moc"
