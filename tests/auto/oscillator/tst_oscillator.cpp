#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "hostdriver.h"
#include "oscillator.h"
#include "pcm.h"
#include "pulseserver.h"

namespace {

constexpr int recordRate = PulseServer::recordRate;

// Root mean square of [from, to) as a fraction of full scale.
double rms(const QVector<qint16> &samples, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / (to - from)) / 32768.0 : 0.0;
}

} // namespace

// Oscillator on a real output (a PulseAudio null sink whose both sides are recorded): the waves'
// pitch and level, pan, and the ramps that keep every start, change and stop free of clicks.
class TestOscillator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void waveforms_data();
    void waveforms();
    void pan_data();
    void pan();
    void noClicks_data();
    void noClicks();
    void releaseClosesStream();

private:
    // Records `ms` more milliseconds of the running event loop.
    void recordFor(double ms);

    PulseServer m_pulse;
};

void TestOscillator::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder(20, 2));
}

void TestOscillator::recordFor(double ms)
{
    const int mark = m_pulse.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > ms, 20000);
}

void TestOscillator::identity()
{
    Oscillator osc;
    HostDriver host(&osc);
    QCOMPARE(osc.typeName(), QStringLiteral("Oscillator"));
    QCOMPARE(osc.outputBackend(), QStringLiteral("PulseAudio"));
    QStringList names;
    for (ObjectBase *o : osc.objects())
        names << QStringLiteral("%1:%2").arg(o->name).arg(o->flags, 0, 16);
    QCOMPARE(names,
             QStringList({ "waveform:f", "freq:f", "volume:f", "pan:f", "attack:f", "release:f",
                           "on:5", "playing:3" }));
    QCOMPARE(host.peek<int>("waveform"), 0);
    QCOMPARE(host.peek<float>("freq"), 440.0f);
    QCOMPARE(host.peek<float>("volume"), 50.0f);
    QCOMPARE(host.peek<float>("pan"), 0.0f);
    QCOMPARE(host.peek<float>("attack"), 5.0f);
    QCOMPARE(host.peek<float>("release"), 5.0f);
    QVERIFY(!osc.isPlaying());
}

void TestOscillator::waveforms_data()
{
    QTest::addColumn<int>("waveform");
    QTest::addColumn<float>("freq");
    // Of the peak: the root mean square of the shape (see tst_oscillatorsynthesis).
    QTest::addColumn<double>("rmsOfPeak");
    QTest::newRow("sine 440") << 0 << 440.0f << std::sqrt(0.5);
    QTest::newRow("square 440") << 1 << 440.0f << 0.848;
    QTest::newRow("triangle 440") << 2 << 440.0f << std::sqrt(1.0 / 3);
    QTest::newRow("sawtooth 440") << 3 << 440.0f << 0.49;
    QTest::newRow("sine 3000") << 0 << 3000.0f << std::sqrt(0.5);
    QTest::newRow("sawtooth 1000") << 3 << 1000.0f << 0.49;
    QTest::newRow("noise") << 4 << 0.0f << std::sqrt(1.0 / 3);
}

// Panned hard left at 80 %: the left side peaks at 0.8 (the samples may miss the narrow overshoot
// of a square or sawtooth of few harmonics, never exceed it) with the shape's level, the right is
// silent, and the pitch is the one asked for.
void TestOscillator::waveforms()
{
    QFETCH(int, waveform);
    QFETCH(float, freq);
    QFETCH(double, rmsOfPeak);
    Oscillator osc;
    HostDriver host(&osc);
    QVERIFY(host.write("waveform", waveform));
    // Noise has no pitch, but sounds only with a frequency.
    QVERIFY(host.write("freq", freq > 0 ? freq : 440.0f));
    QVERIFY(host.write("volume", 80.0f));
    QVERIFY(host.write("pan", -1.0f));
    QVERIFY(host.write("on", true));
    QVERIFY(osc.isPlaying());
    QCOMPARE(osc.activity(), QStringLiteral("playing"));
    QCOMPARE(host.peekBytes("playing"), QByteArray(1, '\1'));
    recordFor(300);
    const int from = m_pulse.recordedCount();
    recordFor(500);
    const int to = m_pulse.recordedCount();
    QVERIFY(host.write("on", false));
    const QVector<qint16> left = m_pulse.recordedSamples(0);
    const QVector<qint16> right = m_pulse.recordedSamples(1);
    const double peak = Pcm::peak(left, from, to);
    QVERIFY2(peak <= 0.805 && peak > 0.8 * 0.85, qPrintable(QString::number(peak)));
    QVERIFY(Pcm::peak(right, from, to) < 0.002);
    const double level = rms(left, from, to) / 0.8;
    QVERIFY2(std::fabs(level - rmsOfPeak) < 0.05, qPrintable(QString::number(level)));
    if (freq > 0) {
        const double heard = Pcm::frequency(left, recordRate, from, to);
        QVERIFY2(std::fabs(heard - freq) < freq / 200, qPrintable(QString::number(heard)));
    }
    QTRY_VERIFY(!osc.isPlaying());
}

void TestOscillator::pan_data()
{
    QTest::addColumn<float>("pan");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("left") << -1.0f << 1.0 << 0.0;
    QTest::newRow("middle") << 0.0f << std::sqrt(0.5) << std::sqrt(0.5);
    QTest::newRow("half left") << -0.5f << std::cos(M_PI / 8) << std::sin(M_PI / 8);
    QTest::newRow("right") << 1.0f << 0.0 << 1.0;
}

// Equal power: the sides' peaks are cos and sin of (pan + 1) * pi / 4 times the volume; and a
// change of pan while the tone sounds is heard.
void TestOscillator::pan()
{
    QFETCH(float, pan);
    QFETCH(double, left);
    QFETCH(double, right);
    Oscillator osc;
    HostDriver host(&osc);
    QVERIFY(host.write("volume", 60.0f));
    QVERIFY(host.write("pan", -pan));
    QVERIFY(host.write("on", true));
    recordFor(200);
    QVERIFY(host.write("pan", pan));
    recordFor(200);
    const int from = m_pulse.recordedCount();
    recordFor(300);
    const int to = m_pulse.recordedCount();
    QVERIFY(host.write("on", false));
    const double heardLeft = Pcm::peak(m_pulse.recordedSamples(0), from, to);
    const double heardRight = Pcm::peak(m_pulse.recordedSamples(1), from, to);
    QVERIFY2(std::fabs(heardLeft - 0.6 * left) < 0.01, qPrintable(QString::number(heardLeft)));
    QVERIFY2(std::fabs(heardRight - 0.6 * right) < 0.01, qPrintable(QString::number(heardRight)));
    QTRY_VERIFY(!osc.isPlaying());
}

void TestOscillator::noClicks_data()
{
    QTest::addColumn<float>("attack");
    QTest::addColumn<float>("release");
    QTest::newRow("5 ms ramps") << 5.0f << 5.0f;
    QTest::newRow("30 ms ramps") << 30.0f << 30.0f;
}

// A sine that starts, changes pitch up and down, volume down and up, and stops: nowhere in the
// recording a step larger than a clean sine of the highest pitch at the highest level makes, so
// neither the ramps nor the rewrites of the queue broke the wave; and the changes were heard.
void TestOscillator::noClicks()
{
    QFETCH(float, attack);
    QFETCH(float, release);
    Oscillator osc;
    HostDriver host(&osc);
    QVERIFY(host.write("attack", attack));
    QVERIFY(host.write("release", release));
    QVERIFY(host.write("volume", 80.0f));
    QVERIFY(host.write("pan", -1.0f));
    QVERIFY(host.write("freq", 500.0f));
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("on", true));
    recordFor(250);
    QVERIFY(host.write("freq", 1000.0f));
    recordFor(250);
    const int highMark = m_pulse.recordedCount();
    recordFor(100);
    QVERIFY(host.write("volume", 20.0f));
    recordFor(250);
    const int quietMark = m_pulse.recordedCount();
    recordFor(100);
    QVERIFY(host.write("freq", 300.0f));
    QVERIFY(host.write("volume", 70.0f));
    recordFor(250);
    QVERIFY(host.write("on", false));
    QTRY_VERIFY_WITH_TIMEOUT(!osc.isPlaying(), 5000);
    QCOMPARE(host.peekBytes("playing"), QByteArray(1, '\0'));
    recordFor(200);

    const QVector<qint16> rec = m_pulse.recordedSamples(0);
    // The recorder misses the first milliseconds of a new stream (see PulseServer), so the
    // recording starts inside the attack: from there on the envelope may rise by no more than
    // the attack allows per millisecond, and no step is larger than a clean sine's.
    int onset = mark;
    while (onset < rec.size() && rec[onset] == 0)
        ++onset;
    QVERIFY(onset < rec.size());
    const int ms = recordRate / 1000;
    double envelope = 0;
    for (int i = onset; i + ms <= onset + int(attack + 5) * ms; i += ms) {
        const double next = Pcm::peak(rec, i, i + ms);
        QVERIFY2(envelope == 0 || next - envelope <= 0.8 / qMax(1.0f, attack) * 1.1 + 0.002,
                 qPrintable(QStringLiteral("%1 to %2").arg(envelope).arg(next)));
        envelope = next;
    }
    const double limit = Pcm::sineStep(1000, 0.8, recordRate) * 1.05 + 3.0 / 32768;
    const QVector<int> clicks = Pcm::stepsAbove(rec, limit, onset + 1);
    QString where;
    for (int i : clicks.mid(0, 10))
        where += QStringLiteral(" %1 ms").arg((i - mark) * 1000.0 / recordRate, 0, 'f', 1);
    QVERIFY2(clicks.isEmpty(), qPrintable(QString::number(clicks.size()) + where));
    const int window = recordRate / 50;
    QVERIFY(std::fabs(Pcm::frequency(rec, recordRate, highMark, highMark + window) - 1000) < 10);
    QVERIFY(std::fabs(Pcm::peak(rec, quietMark, quietMark + window) - 0.2) < 0.01);
    // Sound from the start on, without a gap, and silence after the release.
    const QVector<Pcm::Segment> sound = Pcm::soundSegments(rec.mid(mark), recordRate, 0.02);
    QCOMPARE(sound.size(), 1);
    QCOMPARE(Pcm::peak(rec, rec.size() - recordRate / 10), 0.0);
}

// The stream stays open for the release and closes after it; "on" during the release takes the
// tone up again from where the release was, and the stream with it.
void TestOscillator::releaseClosesStream()
{
    Oscillator osc;
    HostDriver host(&osc);
    QSignalSpy activity(&osc, &ComponentBase::activityChanged);
    QVERIFY(host.write("release", 300.0f));
    QVERIFY(host.write("on", true));
    recordFor(100);
    QVERIFY(host.write("on", false));
    QVERIFY(osc.isPlaying());
    recordFor(100);
    QVERIFY(host.write("on", true));
    recordFor(400);
    QVERIFY(osc.isPlaying());
    QVERIFY(host.write("release", 5.0f));
    QVERIFY(host.write("on", false));
    QTRY_VERIFY_WITH_TIMEOUT(!osc.isPlaying(), 5000);
    QCOMPARE(osc.activity(), QString());
    QVERIFY(activity.size() >= 2);
    osc.onDestroy();
    QVERIFY(!osc.isPlaying());
}

QTEST_MAIN(TestOscillator)
#include "tst_oscillator.moc"
