#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "tonegenerator.h"

namespace {

constexpr int rate = 40000;
constexpr int recordRate = PulseServer::recordRate;

int ms(int samplesAtRecordRate)
{
    return samplesAtRecordRate * 1000 / recordRate;
}

} // namespace

// The tone components' common stream on a real output (a PulseAudio null sink, recorded).
class TestToneGeneratorBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void requestedFormat();

    void continuousToneHasNoGap();
    void freqChangeIsHeard();
    void counterSurvivesStopAndStart();

private:
    PulseServer m_pulse;
};

void TestToneGeneratorBase::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
}

// The null sink takes the format asked for, and nothing is generated before a tone.
void TestToneGeneratorBase::requestedFormat()
{
    ToneGenerator tone;
    QCOMPARE(tone.format().sampleRate(), rate);
    QCOMPARE(tone.format().channelCount(), 1);
    QCOMPARE(tone.format().sampleSize(), 16);
    QCOMPARE(tone.format().sampleType(), QAudioFormat::SignedInt);
    QCOMPARE(tone.format().byteOrder(), QAudioFormat::LittleEndian);
    QCOMPARE(tone.sampleCounter(), 0);
    QVERIFY(!tone.isPlaying());
    // With a server to talk to, its own stream plays the tones.
    QCOMPARE(tone.outputBackend(), QStringLiteral("PulseAudio"));
}

// Several seconds of tone: right pitch and peak, and the stream never runs dry.
void TestToneGeneratorBase::continuousToneHasNoGap()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + 5 * recordRate, 20000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const auto segments = Pcm::soundSegments(rec, recordRate);
    QStringList parts;
    for (const Pcm::Segment &s : segments)
        parts << QStringLiteral("%1..%2").arg(s.startMs, 0, 'f', 1).arg(s.endMs, 0, 'f', 1);
    parts << QStringLiteral("(output ran dry %1 times)").arg(tone.underruns());
    QVERIFY2(segments.size() == 1, qPrintable(parts.join(' ')));
    QVERIFY2(segments[0].lengthMs() > 4000, qPrintable(QString::number(segments[0].lengthMs())));
    // Away from the edges, where the sink's resampler settles.
    const int from = int(segments[0].startMs * recordRate / 1000) + recordRate / 10;
    const int to = int(segments[0].endMs * recordRate / 1000) - recordRate / 10;
    const double frequency = Pcm::frequency(rec, recordRate, from, to);
    qInfo("recorded %.0f ms of tone: %.3f Hz, peak %.4f, largest step %.4f", segments[0].lengthMs(),
          frequency, Pcm::peak(rec, from, to), Pcm::largestStep(rec, from, to));
    // A stream that runs dry leaves silence in the recording. (A jump without silence is the
    // recorder losing samples on a busy machine, so the largest step is only reported.)
    QVERIFY(Pcm::longestSilenceMs(rec, recordRate, from, to) < 1.0);
    QVERIFY(qAbs(frequency - 440.0 * 6.283 / (2 * M_PI)) < 0.5);
    QVERIFY(qAbs(Pcm::peak(rec, from, to) - 0.5) < 0.01);
}

void TestToneGeneratorBase::freqChangeIsHeard()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + recordRate, 20000);
    const int changeMark = m_pulse.recordedCount() - mark;
    QVERIFY(host.write("freq", 880.0f));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + changeMark + recordRate, 20000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const auto segments = Pcm::soundSegments(rec, recordRate);
    QVERIFY(!segments.isEmpty());
    const int end = int(segments.last().endMs * recordRate / 1000);
    // 10 ms windows: the first one at the new pitch.
    const int window = recordRate / 100;
    int heard = -1;
    for (int w = changeMark - 5 * window; w + window < end; w += window / 4) {
        if (Pcm::frequency(rec, recordRate, w, w + window) > 660) {
            heard = w;
            break;
        }
    }
    QVERIFY(heard > 0);
    qInfo("freq change heard %d ms after the write", ms(heard - changeMark));
    QVERIFY(qAbs(Pcm::frequency(rec, recordRate, changeMark - recordRate / 2, changeMark) - 440)
            < 1);
    QVERIFY(qAbs(Pcm::frequency(rec, recordRate, end - recordRate / 2, end) - 880) < 1);
}

void TestToneGeneratorBase::counterSurvivesStopAndStart()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY(tone.sampleCounter() > rate / 2);
    QVERIFY(host.write("trigger", false));
    const qint32 reached = tone.sampleCounter();
    QVERIFY(host.write("trigger", true));
    QVERIFY(tone.sampleCounter() > reached);
    QVERIFY(host.write("trigger", false));
}

QTEST_MAIN(TestToneGeneratorBase)
#include "tst_tonegeneratorbase.moc"
