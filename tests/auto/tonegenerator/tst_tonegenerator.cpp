#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "tonegenerator.h"

namespace {

constexpr int recordRate = PulseServer::recordRate;

} // namespace

// ToneGenerator on a real output (a PulseAudio null sink, recorded): patterns, stops, lifecycle.
class TestToneGenerator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void pattern();
    void falseStopsAtOnce_data();
    void falseStopsAtOnce();
    void trueDuringPause();
    void onDestroyDuringPattern();
    void triggerBeforeOnCreate();

private:
    PulseServer m_pulse;
};

void TestToneGenerator::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
}

void TestToneGenerator::identity()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    QCOMPARE(tone.typeName(), QStringLiteral("ToneGenerator"));
    QCOMPARE(host.peek<QString>("description"), QStringLiteral("Tone generator"));
    QStringList names;
    for (ObjectBase *o : tone.objects())
        names << QStringLiteral("%1:%2").arg(o->name).arg(o->flags, 0, 16);
    QCOMPARE(names, QStringList({ "volume:e", "freq:e", "duration:e", "trigger:5", "delay:e" }));
    // Initial values as a host reads them.
    QCOMPARE(host.peek<float>("volume"), 50.0f);
    QCOMPARE(host.peek<float>("freq"), 440.0f);
    QCOMPARE(host.peek<int>("duration"), 0);
    QCOMPARE(host.peekBytes("trigger"), QByteArray(1, '\0'));
    QCOMPARE(host.peek<int>("delay"), 0);
}

// "delay" 200, "duration" 100: tones of 100 ms with pauses of 200 ms between them. Each edge is
// seen through the sink (it renders and the recorder reads in quanta of about 20 ms; a tone starts
// once the output's 80 ms buffer is queued and ends at once) and a timer that may fire late on a
// busy machine; the first and last tones are cut by the recording.
void TestToneGenerator::pattern()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("delay", 200));
    QVERIFY(host.write("duration", 100));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 2500, 20000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    const auto segments = m_pulse.soundSince(mark);
    qInfo("%s", qPrintable(Pcm::describe(segments)));
    QVERIFY2(segments.size() >= 6 && segments.size() <= 10, qPrintable(Pcm::describe(segments)));
    QVector<double> tones;
    QVector<double> pauses;
    for (int i = 1; i + 1 < segments.size(); ++i) {
        tones << segments[i].lengthMs();
        pauses << segments[i].startMs - segments[i - 1].endMs;
    }
    std::sort(tones.begin(), tones.end());
    std::sort(pauses.begin(), pauses.end());
    const double medianTone = tones[tones.size() / 2];
    const double medianPause = pauses[pauses.size() / 2];
    QVERIFY2(medianTone > 60 && medianTone < 150, qPrintable(Pcm::describe(segments)));
    QVERIFY2(medianPause > 150 && medianPause < 260, qPrintable(Pcm::describe(segments)));
    for (double t : tones)
        QVERIFY2(t > 40 && t < 200, qPrintable(Pcm::describe(segments)));
}

void TestToneGenerator::falseStopsAtOnce_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("inTone");
    QTest::newRow("in tone") << 200 << 1000 << true;
    QTest::newRow("in pause") << 1000 << 100 << false;
}

// After "trigger" false nothing sounds again, neither the rest of the tone nor the next one.
void TestToneGenerator::falseStopsAtOnce()
{
    QFETCH(int, delay);
    QFETCH(int, duration);
    QFETCH(bool, inTone);
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("delay", delay));
    QVERIFY(host.write("duration", duration));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    if (inTone)
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_pulse.soundSince(mark).isEmpty() && m_pulse.msRecordedSince(mark) > 300, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!tone.isPlaying(), 20000);
    QVERIFY(tone.isPlaying() == inTone);
    // A host shows a sounding tone as the instance's activity.
    QCOMPARE(tone.activity(), inTone ? QStringLiteral("playing") : QString());
    const int stopMark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", false));
    QVERIFY(!tone.isPlaying());
    QCOMPARE(tone.activity(), QString());
    // Past the end of the tone and the next pause.
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(stopMark) > delay + duration + 300, 20000);
    QVERIFY(!tone.isPlaying());

    const auto segments = m_pulse.soundSince(mark);
    const double stopMs = (stopMark - mark) * 1000.0 / recordRate;
    qInfo("stop at %.0f: %s", stopMs, qPrintable(Pcm::describe(segments)));
    QCOMPARE(segments.size(), 1);
    // What the sink had already rendered when the write came still plays out.
    QVERIFY2(segments[0].endMs < stopMs + 100, qPrintable(Pcm::describe(segments)));
}

// "trigger" true in a pause starts a tone at once, and the delay already counting still fires:
// it starts the sound and a full "duration" once more.
void TestToneGenerator::trueDuringPause()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("delay", 600));
    QVERIFY(host.write("duration", 100));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(!tone.isPlaying(), 20000);
    // Read when the next timer starts: the tone from the second true lasts 1000 ms, but the
    // delay fires about 700 ms after the first true and starts 1000 ms again from there.
    QVERIFY(host.write("duration", 1000));
    const int mark = m_pulse.recordedCount();
    const qint64 secondTrue = clock.elapsed();
    QVERIFY(host.write("trigger", true));
    QVERIFY(tone.isPlaying());
    QVERIFY2(secondTrue < 550, qPrintable(QString::number(secondTrue)));
    QTRY_VERIFY_WITH_TIMEOUT(!tone.isPlaying(), 20000);
    QVERIFY(host.write("trigger", false));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 2000, 20000);

    const auto segments = m_pulse.soundSince(mark);
    qInfo("second true at %lld ms: %s", secondTrue, qPrintable(Pcm::describe(segments)));
    QVERIFY(!segments.isEmpty());
    const double span = segments.last().endMs - segments.first().startMs;
    // 1700 - secondTrue when the delay restarted the tone; 1000 if it had not.
    QVERIFY2(qAbs(span - (1700 - secondTrue)) < 150, qPrintable(Pcm::describe(segments)));
}

void TestToneGenerator::onDestroyDuringPattern()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("delay", 200));
    QVERIFY(host.write("duration", 100));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.soundSince(mark).size() >= 2, 20000);
    const int destroyMark = m_pulse.recordedCount();
    tone.onDestroy();
    QVERIFY(!tone.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(destroyMark) > 1000, 20000);
    QVERIFY(!tone.isPlaying());
    // Silence from one sink quantum and a tone's worth of timer slack after onDestroy on.
    const QVector<qint16> rec = m_pulse.recordedSamples();
    QVERIFY(Pcm::peak(rec, destroyMark + recordRate / 10) < 0.05);
}

// A "trigger" before onCreate starts the sound; the pattern begins with onCreate.
void TestToneGenerator::triggerBeforeOnCreate()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    QVERIFY(host.write("delay", 200));
    QVERIFY(host.write("duration", 100));
    QVERIFY(host.write("trigger", true));
    QVERIFY(tone.isPlaying());
    tone.onCreate();
    QTRY_VERIFY(!tone.isPlaying());
    QTRY_VERIFY(tone.isPlaying());
    QVERIFY(host.write("trigger", false));
    QVERIFY(!tone.isPlaying());
    tone.onDestroy();
}

QTEST_MAIN(TestToneGenerator)
#include "tst_tonegenerator.moc"
