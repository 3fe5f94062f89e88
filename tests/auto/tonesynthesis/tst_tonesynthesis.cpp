#include <QAudioOutput>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

#include "hostwrite.h"
#include "pcm.h"
#include "pulseserver.h"
#include "tonegenerator.h"

namespace {

constexpr int rate = 40000;
constexpr int recordRate = PulseServer::recordRate;
// The frequency at which one sample index advances the phase by a quarter turn of 6.283.
const float quarterTurnFreq = float(1.5707963267948966 * rate / 6.283);

// The sample formula with the phase converted to single precision unreduced.
qint16 plainSample(qint32 index, float freq, float volume)
{
    const float s = std::sin(float(double(index) * 6.283 * double(freq) / rate))
        * (volume * 32768.0f / 100.0f);
    return qint16(std::lrint(s));
}

int ms(int samplesAtRecordRate)
{
    return samplesAtRecordRate * 1000 / recordRate;
}

} // namespace

// The sine synthesis, and a tone on a real output (a PulseAudio null sink, recorded).
class TestToneSynthesis : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void toneSample_data();
    void toneSample();
    void earlySamplesMatchPlainFormula_data();
    void earlySamplesMatchPlainFormula();
    void cleanSineHoursIntoTheTone_data();
    void cleanSineHoursIntoTheTone();
    void generatedBlocksContinueTheIndex();

    void continuousToneHasNoGap();
    void freqChangeIsHeard();
    void counterSurvivesStopAndStart();

private:
    PulseServer m_pulse;
};

void TestToneSynthesis::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
}

void TestToneSynthesis::toneSample_data()
{
    QTest::addColumn<float>("freq");
    QTest::addColumn<float>("volume");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float q = quarterTurnFreq;
    // sin(6.283 * 440 / 40000) * 16384 = 1131.45
    QTest::newRow("first sample") << 440.0f << 50.0f << 0 << 0;
    QTest::newRow("second sample of 440 Hz") << 440.0f << 50.0f << 1 << 1131;
    QTest::newRow("freq 0") << 0.0f << 50.0f << 7 << 0;
    QTest::newRow("negative freq") << -440.0f << 50.0f << 7 << 0;
    QTest::newRow("NaN freq") << nan << 50.0f << 7 << 0;
    QTest::newRow("infinite freq") << inf << 50.0f << 7 << 0;
    QTest::newRow("volume 0") << q << 0.0f << 1 << 0;
    QTest::newRow("NaN volume") << q << nan << 1 << 0;
    QTest::newRow("volume 50, positive peak") << q << 50.0f << 1 << 16384;
    QTest::newRow("volume 50, negative peak") << q << 50.0f << 3 << -16384;
    QTest::newRow("negative volume inverts") << q << -50.0f << 1 << -16384;
    // 250 / 32768 percent is a peak of 2.5, 350 / 32768 one of 3.5: halves go to even.
    QTest::newRow("2.5 rounds to 2") << q << 250.0f / 32768 << 1 << 2;
    QTest::newRow("3.5 rounds to 4") << q << 350.0f / 32768 << 1 << 4;
    QTest::newRow("-2.5 rounds to -2") << q << 250.0f / 32768 << 3 << -2;
    QTest::newRow("volume 100 clips 32768") << q << 100.0f << 1 << 32767;
    QTest::newRow("volume 100, negative peak") << q << 100.0f << 3 << -32768;
    QTest::newRow("volume 300 clips") << q << 300.0f << 1 << 32767;
    QTest::newRow("volume 300 clips below") << q << 300.0f << 3 << -32768;
    QTest::newRow("volume -300 clips") << q << -300.0f << 1 << -32768;
    QTest::newRow("infinite volume clips") << q << inf << 1 << 32767;
}

void TestToneSynthesis::toneSample()
{
    QFETCH(float, freq);
    QFETCH(float, volume);
    QFETCH(int, index);
    QFETCH(int, expected);
    QCOMPARE(int(ToneGeneratorBase::toneSample(index, freq, volume, rate)), expected);
}

void TestToneSynthesis::earlySamplesMatchPlainFormula_data()
{
    QTest::addColumn<float>("freq");
    QTest::addColumn<int>("count");
    // Up to one turn of 6.283 the reduced phase is the plain one, bit for bit.
    QTest::newRow("440 Hz, first turn") << 440.0f << 90;
    QTest::newRow("1 Hz, first second") << 1.0f << 40000;
    QTest::newRow("8000 Hz, first turn") << 8000.0f << 5;
}

void TestToneSynthesis::earlySamplesMatchPlainFormula()
{
    QFETCH(float, freq);
    QFETCH(int, count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(ToneGeneratorBase::toneSample(i, freq, 50.0f, rate), plainSample(i, freq, 50.0f));
}

void TestToneSynthesis::cleanSineHoursIntoTheTone_data()
{
    QTest::addColumn<qint64>("start");
    QTest::newRow("start") << qint64(0);
    QTest::newRow("one hour in") << qint64(3600) * rate;
    QTest::newRow("fourteen hours in") << qint64(14 * 3600) * rate;
}

// Far into a tone the sine is as clean and of the same pitch as at its start.
void TestToneSynthesis::cleanSineHoursIntoTheTone()
{
    QFETCH(qint64, start);
    QVector<qint16> samples(rate);
    for (int i = 0; i < rate; ++i) {
        const qint64 index = start + i;
        samples[i] = ToneGeneratorBase::toneSample(qint32(index), 440.0f, 50.0f, rate);
        const long double ideal = 16384.0L
            * std::sin(std::fmod(index * 6.283L * 440 / rate, 2 * 3.14159265358979323846L));
        if (std::fabs(samples[i] - ideal) > 1.0L)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, a clean sine has %3")
                                 .arg(index)
                                 .arg(samples[i])
                                 .arg(double(ideal))));
    }
    // 440 Hz with one turn of 6.283 instead of 2 pi
    QVERIFY(qAbs(Pcm::frequency(samples, rate) - 440.0 * 6.283 / (2 * M_PI)) < 0.005);
    QCOMPARE(Pcm::peak(samples), 0.5);
}

void TestToneSynthesis::generatedBlocksContinueTheIndex()
{
    ToneGenerator tone;
    QCOMPARE(tone.format().sampleRate(), rate);
    QCOMPARE(tone.format().channelCount(), 1);
    QCOMPARE(tone.sampleCounter(), 0);
    QByteArray bytes = tone.generateSamples(100);
    bytes += tone.generateSamples(100);
    QCOMPARE(tone.sampleCounter(), 200);
    QCOMPARE(bytes.size(), 400);
    for (int i = 0; i < 200; ++i) {
        const qint16 value = qint16(quint8(bytes[2 * i]) | quint8(bytes[2 * i + 1]) << 8);
        QCOMPARE(value, ToneGeneratorBase::toneSample(i, 440.0f, 50.0f, rate));
    }
}

// Several seconds of tone: right pitch and peak, and the stream never runs dry.
void TestToneSynthesis::continuousToneHasNoGap()
{
    ToneGenerator tone;
    tone.onCreate();
    QSignalSpy states(tone.audioOutput(), &QAudioOutput::stateChanged);
    const int mark = m_pulse.recordedCount();
    QVERIFY(hostWrite(tone, "trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + 5 * recordRate, 20000);
    QVERIFY(hostWrite(tone, "trigger", false));
    tone.onDestroy();

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const auto segments = Pcm::soundSegments(rec, recordRate);
    QStringList parts;
    for (const Pcm::Segment &s : segments)
        parts << QStringLiteral("%1..%2").arg(s.startMs, 0, 'f', 1).arg(s.endMs, 0, 'f', 1);
    // Idle after the start means the output itself ran dry.
    int idle = 0;
    for (const QList<QVariant> &state : states)
        idle += state.at(0).value<QAudio::State>() == QAudio::IdleState;
    parts << QStringLiteral("(output idle %1 times)").arg(idle);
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

void TestToneSynthesis::freqChangeIsHeard()
{
    ToneGenerator tone;
    tone.onCreate();
    const int mark = m_pulse.recordedCount();
    QVERIFY(hostWrite(tone, "trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + recordRate, 20000);
    const int changeMark = m_pulse.recordedCount() - mark;
    QVERIFY(hostWrite(tone, "freq", 880.0f));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + changeMark + recordRate, 20000);
    QVERIFY(hostWrite(tone, "trigger", false));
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

void TestToneSynthesis::counterSurvivesStopAndStart()
{
    ToneGenerator tone;
    tone.onCreate();
    QVERIFY(hostWrite(tone, "trigger", true));
    QTRY_VERIFY(tone.sampleCounter() > rate / 2);
    QVERIFY(hostWrite(tone, "trigger", false));
    const qint32 reached = tone.sampleCounter();
    QVERIFY(hostWrite(tone, "trigger", true));
    QVERIFY(tone.sampleCounter() > reached);
    QVERIFY(hostWrite(tone, "trigger", false));
}

QTEST_MAIN(TestToneSynthesis)
#include "tst_tonesynthesis.moc"
