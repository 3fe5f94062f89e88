#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <csignal>

#include "childprocess.h"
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

// The pitch a "freq" really sounds at: 6.283 is one turn.
double heardPitch(double freq)
{
    return freq * 6.283 / (2 * M_PI);
}

// The tone of a recording inside [from, to), away from the edges of its one run of sound; empty
// when the recording holds more or less than one run.
struct Span
{
    int from = 0;
    int to = 0;
};
Span innerSpan(const QVector<qint16> &rec)
{
    const auto segments = Pcm::soundSegments(rec, recordRate);
    if (segments.size() != 1)
        return {};
    return { int(segments[0].startMs * recordRate / 1000) + recordRate / 10,
             int(segments[0].endMs * recordRate / 1000) - recordRate / 10 };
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
    void changeReplacesTheQueue_data();
    void changeReplacesTheQueue();
    void queueHoldsThroughManyChanges();
    void pausedProcess_data();
    void pausedProcess();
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

void TestToneGeneratorBase::changeReplacesTheQueue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("peak");
    QTest::newRow("freq 440 -> 880") << "freq" << 880.0f << heardPitch(880) << 0.5;
    QTest::newRow("volume 50 -> 20") << "volume" << 20.0f << heardPitch(440) << 0.2;
}

// The output queues far more than 50 ms, yet a change is heard within 50 ms of the write: the
// queued samples are replaced. The recorder's own lag only makes the figure larger. The tone runs
// on across the change without a gap.
void TestToneGeneratorBase::changeReplacesTheQueue()
{
    QFETCH(QString, name);
    QFETCH(float, value);
    QFETCH(double, pitch);
    QFETCH(double, peak);
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + recordRate, 20000);
    const int change = m_pulse.recordedCount() - mark;
    QVERIFY(host.write(name, value));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > mark + change + recordRate, 20000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const Span span = innerSpan(rec);
    QVERIFY2(span.to > change + recordRate / 2,
             qPrintable(Pcm::describe(Pcm::soundSegments(rec, recordRate))));
    QVERIFY(Pcm::longestSilenceMs(rec, recordRate, span.from, span.to) < 1.0);
    // The first 10 ms window that is all new: the pitch within 1 %, the peak within 0.02.
    const int window = recordRate / 100;
    const auto isNew = [&](int w) {
        return qAbs(Pcm::frequency(rec, recordRate, w, w + window) - pitch) < pitch / 100
            && qAbs(Pcm::peak(rec, w, w + window) - peak) < 0.02;
    };
    QVERIFY(!isNew(change - window));
    int heard = -1;
    for (int w = change - window; w + window < span.to; w += recordRate / 1000) {
        if (isNew(w)) {
            heard = w;
            break;
        }
    }
    QVERIFY(heard > 0);
    qInfo("%s heard %d ms after the write (%s)", qPrintable(name), ms(heard - change),
          qPrintable(tone.outputBackend()));
    QVERIFY2(heard - change < recordRate / 20, qPrintable(QString::number(ms(heard - change))));
    // And it stays so.
    QVERIFY(qAbs(Pcm::frequency(rec, recordRate, heard, span.to) - pitch) < 0.1);
    QVERIFY(qAbs(Pcm::peak(rec, heard, span.to) - peak) < 0.01);
}

// Every change rewrites the queue; the stream keeps its full depth after many of them, so the
// tone neither breaks during the changes nor runs dry after them.
void TestToneGeneratorBase::queueHoldsThroughManyChanges()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    const int mark = m_pulse.recordedCount();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pulse.soundSince(mark).isEmpty(), 20000);
    for (int i = 0; i < 60; ++i) {
        QVERIFY(host.write("freq", i % 2 ? 440.0f : 660.0f));
        QTest::qWait(20);
    }
    // Longer than the queue, so a stream that had stopped taking samples would have run dry.
    const int changed = m_pulse.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > changed + 2 * recordRate, 20000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const Span span = innerSpan(rec);
    QVERIFY2(span.to > span.from, qPrintable(Pcm::describe(Pcm::soundSegments(rec, recordRate))));
    QCOMPARE(tone.underruns(), 0);
    QVERIFY(Pcm::longestSilenceMs(rec, recordRate, span.from, span.to) < 1.0);
    QVERIFY(qAbs(Pcm::frequency(rec, recordRate, span.to - recordRate, span.to) - heardPitch(440))
            < 0.1);
}

void TestToneGeneratorBase::pausedProcess_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("gap");
    // The server's stream queues half a second; Qt's output 80 ms.
    QTest::newRow("server stream") << QByteArray() << false;
    QTest::newRow("Qt output") << QByteArray("qt") << true;
}

// The process that plays the tone is held off the CPU for 200 ms (SIGSTOP), as a busy machine
// does: the deep queue plays on through the pause; an output that runs dry leaves a gap and says
// so on the console.
void TestToneGeneratorBase::pausedProcess()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, gap);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("player.out");
    const QString err = dir.filePath("player.err");
    ChildProcess player;
    qputenv("VY_TONE_OUTPUT", output);
    const int mark = m_pulse.recordedCount();
    const bool started = player.start(VY_TONEPLAYER_PATH, { "3" }, out, err);
    qunsetenv("VY_TONE_OUTPUT");
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_pulse.soundSince(mark).isEmpty() && m_pulse.msRecordedSince(mark) > 1000, 20000);
    QVERIFY(::kill(player.pid(), SIGSTOP) == 0);
    QElapsedTimer paused;
    paused.start();
    while (paused.elapsed() < 200)
        QThread::msleep(1);
    QVERIFY(::kill(player.pid(), SIGCONT) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isRunning(), 20000);
    const int end = m_pulse.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.recordedCount() > end + recordRate / 5, 20000);

    QFile report(out);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLocal8Bit(report.readAll());
    QFile console(err);
    QVERIFY(console.open(QIODevice::ReadOnly));
    const QString consoleLines = QString::fromLocal8Bit(console.readAll());
    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const auto segments = Pcm::soundSegments(rec, recordRate);
    QVERIFY(!segments.isEmpty());
    const int from = int(segments.first().startMs * recordRate / 1000) + recordRate / 10;
    const int to = int(segments.last().endMs * recordRate / 1000) - recordRate / 10;
    const double longest = Pcm::longestSilenceMs(rec, recordRate, from, to);
    qInfo("%s: %s; longest silence %.1f ms; %s", qPrintable(lines.simplified()),
          qPrintable(Pcm::describe(segments)), longest, qPrintable(consoleLines.trimmed()));
    if (gap) {
        QVERIFY2(longest > 50, qPrintable(Pcm::describe(segments)));
        QVERIFY(!lines.contains("underruns 0"));
        // One line per burst; a busy machine may add bursts of its own.
        QVERIFY(consoleLines.count("the sound broke off") >= 1);
    } else {
        QVERIFY(lines.startsWith("playing PulseAudio"));
        QCOMPARE(segments.size(), 1);
        QVERIFY2(longest < 1.0, qPrintable(QString::number(longest)));
        QVERIFY(
            Pcm::stepsAbove(rec, 1.15 * Pcm::sineStep(heardPitch(440), 0.5, recordRate), from, to)
                .isEmpty());
        QVERIFY(lines.contains("underruns 0"));
        QVERIFY(!consoleLines.contains("the sound broke off"));
    }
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
