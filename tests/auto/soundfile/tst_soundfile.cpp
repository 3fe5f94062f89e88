#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "hostdriver.h"
#include "nonregularfiles.h"
#include "pcm.h"
#include "pulseserver.h"
#include "soundfile.h"

namespace {

// A component in its working life, driven as a host drives it. Each publication of "peak" is
// also stamped with the length of the recording at that moment, to set it against what was heard.
struct LiveSoundFile
{
    explicit LiveSoundFile(PulseServer *pulse)
        : component(new SoundFile(nullptr))
        , host(component.get())
    {
        QObject::connect(component.get(), &ComponentBase::published, component.get(),
                         [this, pulse](const QString &name) {
                             if (name == QLatin1String("peak"))
                                 peakStamps.append({ host.peek<float>(QStringLiteral("peak")),
                                                     pulse->recordedCount() });
                         });
        component->onCreate();
    }
    ~LiveSoundFile() { component->onDestroy(); }
    SoundFile *operator->() const { return component.get(); }

    struct Stamp
    {
        float peakDb;
        int recorded;
    };
    std::unique_ptr<SoundFile> component;
    HostDriver host;
    QList<Stamp> peakStamps;
};

QList<int> endedPulses(const HostDriver &host)
{
    QList<int> out;
    for (bool b : host.values<bool>(QStringLiteral("ended")))
        out.append(b ? 1 : 0);
    return out;
}

} // namespace

class tst_SoundFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void identity();
    void playsFile_data();
    void playsFile();
    void pauseResumeStop();
    void seekIsHeard();
    void endedOncePerPassWithoutLoop();
    void loopIsGapless();
    void badPath_data();
    void badPath();
    void levelTimedToWhenHeard();
    void volumeScalesOutput();
    void outputDevice();
    void endedFromPublication_data();
    void endedFromPublication();

private:
    struct Stream
    {
        int index = -1;
        QString sink;
    };
    Stream playbackStream() const;
    QString fixture(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    bool sox(const QStringList &arguments);
    bool makeWav(const char *name, const QStringList &effects);

    PulseServer m_pulse;
    QTemporaryDir m_dir;
    NonRegularFiles m_notRegular;
};

bool tst_SoundFile::sox(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("sox"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "sox" << arguments << p.readAllStandardError();
        return false;
    }
    return true;
}

// 48000 Hz mono 16-bit without dither, so that silence stays zero and the output needs no
// resampling.
bool tst_SoundFile::makeWav(const char *name, const QStringList &effects)
{
    return sox(QStringList { QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"),
                             QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                             QStringLiteral("-b"), QStringLiteral("16"), fixture(name) }
               + effects);
}

// The stream that plays, with the sink it is on. While a stream opens, the audio sink also
// connects a short-lived probe of the device's formats; it is not the one that plays.
tst_SoundFile::Stream tst_SoundFile::playbackStream() const
{
    QHash<QString, QString> sinkNames;
    const QString sinks = m_pulse.pactl(
        { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") });
    for (const QString &line : sinks.split(QLatin1Char('\n'))) {
        const QStringList cols = line.split(QLatin1Char('\t'));
        if (cols.size() > 1)
            sinkNames.insert(cols.at(0), cols.at(1));
    }
    const QString inputs = m_pulse.pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") });
    Stream found;
    for (const QString &block : inputs.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        if (block.contains(QLatin1String("media.name = \"pulsesink probe\"")))
            continue;
        const QRegularExpressionMatch sink
            = QRegularExpression(QStringLiteral("\\n\\s*Sink: (\\d+)\\n")).match(block);
        if (!sink.hasMatch())
            continue;
        found.index = block.section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        found.sink = sinkNames.value(sink.captured(1));
    }
    return found;
}

void tst_SoundFile::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder(10));
    QVERIFY(m_dir.isValid());

    const QString synth = QStringLiteral("synth");
    const QString sine = QStringLiteral("sine");
    const QString vol = QStringLiteral("vol");
    QVERIFY(makeWav(
        "sine.wav",
        { synth, QStringLiteral("2"), sine, QStringLiteral("1000"), vol, QStringLiteral("0.5") }));
    QVERIFY(sox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                  QStringLiteral("-c"), QStringLiteral("2"), fixture("sine.mp3"), synth,
                  QStringLiteral("2"), sine, QStringLiteral("1000"), vol, QStringLiteral("0.5") }));
    // 1 s at 500 Hz, then 1 s at 1500 Hz: where playback is can be told from the pitch heard.
    QVERIFY(makeWav(
        "low.wav",
        { synth, QStringLiteral("1"), sine, QStringLiteral("500"), vol, QStringLiteral("0.5") }));
    QVERIFY(makeWav(
        "high.wav",
        { synth, QStringLiteral("1"), sine, QStringLiteral("1500"), vol, QStringLiteral("0.5") }));
    QVERIFY(sox({ fixture("low.wav"), fixture("high.wav"), fixture("lowhigh.wav") }));
    // Half a second of 1 kHz: whole cycles, so passes joined without a gap make a clean sine.
    QVERIFY(makeWav("short.wav",
                    { synth, QStringLiteral("0.5"), sine, QStringLiteral("1000"), vol,
                      QStringLiteral("0.5") }));
    // 1 s of silence, then 1 s of 1 kHz at half scale (-6 dBFS).
    QVERIFY(makeWav("silence.wav",
                    { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1") }));
    QVERIFY(sox({ fixture("silence.wav"), fixture("sine.wav"), fixture("onset.wav"),
                  QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("2") }));

    QFile noise(fixture("noise.wav"));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(20261216);
    for (char &b : bytes)
        b = char(rng.bounded(256));
    QCOMPARE(noise.write(bytes), qint64(bytes.size()));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.wav")));
    QVERIFY(m_notRegular.make());
}

void tst_SoundFile::identity()
{
    SoundFile c(nullptr);
    QCOMPARE(c.typeName(), QStringLiteral("SoundFile"));
    QCOMPARE(c.icon(), QStringLiteral(":/images/sound-file.svg"));

    const QStringList names { "play",  "pause",  "stop",   "path",    "position",
                              "loop",  "volume", "device", "playing", "duration",
                              "ended", "peak",   "rms",    "error" };
    const QVector<int> flags {
        0x5, 0x5, 0x5, 0x5, 0x7, 0xE, 0xE, 0xE, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3
    };
    QCOMPARE(c.objects().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(c.objects().at(i)->name, names.at(i));
        QCOMPARE(int(c.objects().at(i)->flags), flags.at(i));
    }
    HostDriver host(&c);
    QCOMPARE(host.peek<float>("volume"), 100.0f);
    QCOMPARE(host.peek<QString>("device"), QStringLiteral("default"));
    QCOMPARE(host.peek<bool>("loop"), false);
    QCOMPARE(host.peek<float>("peak"), -100.0f);
}

void tst_SoundFile::playsFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("slackMs");
    QTest::newRow("wav") << QStringLiteral("sine.wav") << 1;
    // The encoder pads the start and the end.
    QTest::newRow("mp3") << QStringLiteral("sine.mp3") << 80;
}

// A file plays to its end: the duration is known before play, the position climbs about ten
// times a second while it plays, the tone is heard, and the end is reported once.
void tst_SoundFile::playsFile()
{
    QFETCH(QString, file);
    QFETCH(int, slackMs);
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture(file.toLatin1().constData())));
    QTRY_VERIFY(s.host.count("duration") > 0);
    QVERIFY2(qAbs(s.host.last<int>("duration") - 2000) <= slackMs,
             qPrintable(QString::number(s.host.last<int>("duration"))));
    QCOMPARE(s.host.last<QString>("error"), QString());

    const int mark = m_pulse.recordedCount();
    s.host.clear();
    QVERIFY(s.host.write("play", true));
    QCOMPARE(s.host.last<bool>("playing"), true);
    QTRY_VERIFY_WITH_TIMEOUT(s.host.count("ended") == 2, 10000);
    QCOMPARE(endedPulses(s.host), (QList<int> { 1, 0 }));
    QCOMPARE(s.host.last<bool>("playing"), false);

    // Positions from the timer rise in steps of about 100 ms.
    QList<int> positions = s.host.values<int>("position");
    positions.removeAll(0);
    QVERIFY2(positions.size() >= 12, qPrintable(QString::number(positions.size())));
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QList<int> steps;
    for (int i = 1; i + 1 < positions.size(); ++i)
        steps.append(positions.at(i) - positions.at(i - 1));
    std::sort(steps.begin(), steps.end());
    const int medianStep = steps.at(steps.size() / 2);
    QVERIFY2(medianStep >= 70 && medianStep <= 150, qPrintable(QString::number(medianStep)));

    const QVector<qint16> rec = m_pulse.recordedSamples();
    const QVector<Pcm::Segment> sound = Pcm::soundSegments(rec.mid(mark), PulseServer::recordRate);
    QVERIFY2(sound.size() == 1, qPrintable(Pcm::describe(sound)));
    QVERIFY2(qAbs(sound.first().lengthMs() - 2000) <= 60, qPrintable(Pcm::describe(sound)));
    const int from = mark + int(sound.first().startMs * 48) + 4800;
    QVERIFY(qAbs(Pcm::frequency(rec, PulseServer::recordRate, from, from + 48000) - 1000.0) < 2.0);
    QVERIFY(qAbs(Pcm::peak(rec, from, from + 48000) - 0.5) < 0.03);
}

void tst_SoundFile::pauseResumeStop()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY(s.host.last<int>("position") >= 500);

    // "pause" holds the position; "pause" false goes on from there, and no position published
    // while the pipeline resumes goes back. A few rounds, as a resume takes its time on a busy
    // machine.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(s.host.write("pause", true));
        QCOMPARE(s.host.last<bool>("playing"), false);
        const int held = s.host.last<int>("position");
        s.host.clear();
        QVERIFY(s.host.write("pause", false));
        QCOMPARE(s.host.last<bool>("playing"), true);
        QTRY_VERIFY(s.host.count("position") >= 2);
        const QList<int> resumed = s.host.values<int>("position");
        const auto [low, high] = std::minmax_element(resumed.begin(), resumed.end());
        QVERIFY2(*low >= held - 30 && *high < held + 400,
                 qPrintable(QStringLiteral("%1…%2 after %3").arg(*low).arg(*high).arg(held)));
    }

    // "play" false pauses too, and "play" true resumes.
    QVERIFY(s.host.write("play", false));
    QCOMPARE(s.host.last<bool>("playing"), false);
    QVERIFY(s.host.write("play", true));
    QCOMPARE(s.host.last<bool>("playing"), true);

    // "stop" goes back to the start: the next play begins there.
    QVERIFY(s.host.write("stop", true));
    QCOMPARE(s.host.last<bool>("playing"), false);
    QCOMPARE(s.host.last<int>("position"), 0);
    s.host.clear();
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY(s.host.count("position") >= 2);
    QVERIFY2(s.host.values<int>("position").first() < 400,
             qPrintable(QString::number(s.host.values<int>("position").first())));
    QCOMPARE(endedPulses(s.host), QList<int>());
}

// A seek is heard: from the low half, writing a position in the high half brings its pitch.
void tst_SoundFile::seekIsHeard()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture("lowhigh.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    // A seek before play is where play starts.
    QVERIFY(s.host.write("position", 300));
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY(s.host.last<int>("position") >= 500);
    QVERIFY(s.host.last<int>("position") < 900);

    QVERIFY(s.host.write("position", 1200));
    const int mark = m_pulse.recordedCount();
    QTRY_VERIFY(s.host.last<int>("position") >= 1500);
    QVERIFY(s.host.write("pause", true));
    const QVector<qint16> rec = m_pulse.recordedSamples();
    // Skip what was queued before the seek (the output's buffer) and look at the last 100 ms.
    const int to = rec.size() - 2400;
    QVERIFY(to - 4800 > mark);
    const double f = Pcm::frequency(rec, PulseServer::recordRate, to - 4800, to);
    QVERIFY2(qAbs(f - 1500.0) < 5.0, qPrintable(QString::number(f)));

    // Beyond the end is the end.
    QVERIFY(s.host.write("position", 99999));
    QCOMPARE(s.host.last<int>("position"), 2000);
    QVERIFY(s.host.write("position", -5));
    QCOMPARE(s.host.last<int>("position"), 0);
}

void tst_SoundFile::endedOncePerPassWithoutLoop()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture("short.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    for (int round = 0; round < 2; ++round) {
        s.host.clear();
        QVERIFY(s.host.write("play", true));
        QTRY_VERIFY(s.host.count("ended") == 2);
        QCOMPARE(endedPulses(s.host), (QList<int> { 1, 0 }));
        QCOMPARE(s.host.last<bool>("playing"), false);
        QCOMPARE(s.host.last<int>("position"), 500);
        // The meter falls to silence at the end.
        QCOMPARE(s.host.last<float>("peak"), -100.0f);
    }
}

// With "loop", the file follows itself sample for sample: no silence at the seams, and "ended"
// pulses once per pass, as each pass is heard to its end.
void tst_SoundFile::loopIsGapless()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("loop", true));
    QVERIFY(s.host.write("path", fixture("short.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    const int mark = m_pulse.recordedCount();
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY_WITH_TIMEOUT(s.host.count("ended") >= 8, 10000);
    const int passesHeard = s.host.count("ended") / 2;
    QVERIFY(s.host.write("stop", true));
    QCOMPARE(s.host.last<bool>("playing"), false);

    const QVector<qint16> rec = m_pulse.recordedSamples();
    const QVector<Pcm::Segment> sound
        = Pcm::soundSegments(rec.mid(mark), PulseServer::recordRate, 0.05, 1.0);
    QVERIFY2(sound.size() == 1, qPrintable(Pcm::describe(sound)));
    // The pulses came as the passes were heard: as many as the sound holds whole passes.
    QVERIFY2(
        qAbs(sound.first().lengthMs() / 500.0 - passesHeard) < 1.0,
        qPrintable(QStringLiteral("%1 passes in %2").arg(passesHeard).arg(Pcm::describe(sound))));
    const int from = mark + int(sound.first().startMs * 48) + 480;
    const int to = mark + int(sound.first().endMs * 48) - 480;
    QVERIFY2(
        Pcm::longestSilenceMs(rec, PulseServer::recordRate, from, to) < 0.5,
        qPrintable(QString::number(Pcm::longestSilenceMs(rec, PulseServer::recordRate, from, to))));
    // No step at the seams beyond what the clean sine has.
    const QVector<int> clicks
        = Pcm::stepsAbove(rec, Pcm::sineStep(1000, 0.5, 48000) * 1.2, from, to);
    QVERIFY2(clicks.isEmpty(), qPrintable(QString::number(clicks.size())));
}

void tst_SoundFile::badPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QStringLiteral("the path is empty");
    QTest::newRow("missing") << fixture("missing.wav") << QStringLiteral("no such file");
    QTest::newRow("folder") << fixture("folder.wav") << QStringLiteral("is a folder");
    QTest::newRow("random bytes") << fixture("noise.wav") << QStringLiteral("cannot be played");
    QTest::newRow("FIFO") << m_notRegular.fifo()
                          << QStringLiteral("is not a regular file (a FIFO)");
    QTest::newRow("/dev/zero") << m_notRegular.zero()
                               << QStringLiteral("is not a regular file (a character device)");
    QTest::newRow("socket") << m_notRegular.socket()
                            << QStringLiteral("is not a regular file (a socket)");
}

// A path that names no playable file gives a clear "error"; "play" then reports it again and
// nothing plays. A good file afterwards clears it.
void tst_SoundFile::badPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture("short.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    s.host.clear();

    // The event loop goes on while the path is looked at: nothing opens a FIFO, which would wait
    // for a writer on this thread.
    QTimer tick;
    QSignalSpy ticks(&tick, &QTimer::timeout);
    tick.start(10);
    QVERIFY(s.host.write("path", path));
    QTRY_VERIFY(s.host.last<QString>("error").contains(expected));
    if (!path.isEmpty())
        QVERIFY(s.host.last<QString>("error").contains(path));
    QTRY_VERIFY(ticks.size() >= 2);
    QCOMPARE(m_notRegular.fifoOpens(), 0);
    QVERIFY(s.host.write("play", true));
    QVERIFY(!s.host.peek<bool>("playing"));
    QVERIFY(s.host.last<QString>("error").contains(expected));
    QCOMPARE(s.host.count("playing"), 0);

    QVERIFY(s.host.write("path", fixture("short.wav")));
    QCOMPARE(s.host.last<QString>("error"), QString());
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY(s.host.count("ended") == 2);
}

// The meter shows the tone when it is heard, not when it is decoded (which is a buffer ahead).
void tst_SoundFile::levelTimedToWhenHeard()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("path", fixture("onset.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    const int mark = m_pulse.recordedCount();
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY_WITH_TIMEOUT(s.host.count("ended") == 2, 10000);

    const QVector<qint16> rec = m_pulse.recordedSamples();
    int onset = -1;
    for (int i = mark; i < rec.size() && onset < 0; ++i) {
        if (qAbs(rec.at(i)) > 3000)
            onset = i;
    }
    QVERIFY(onset > mark);
    int shown = -1;
    QList<float> tonePeaks;
    for (const LiveSoundFile::Stamp &stamp : s.peakStamps) {
        if (stamp.peakDb > -20.0f) {
            if (shown < 0)
                shown = stamp.recorded;
            tonePeaks.append(stamp.peakDb);
        }
    }
    QVERIFY(shown > 0);
    const double offsetMs = (shown - onset) * 1000.0 / PulseServer::recordRate;
    qInfo("meter shows the onset %.1f ms after it was recorded", offsetMs);
    QVERIFY2(qAbs(offsetMs) <= 50.0, qPrintable(QString::number(offsetMs)));
    // Half scale is -6 dBFS; the rms of that sine 3 dB lower.
    QVERIFY(qAbs(tonePeaks.at(tonePeaks.size() / 2) + 6.02f) < 0.3f);
    const QList<float> rms = s.host.values<float>("rms");
    QVERIFY(std::any_of(rms.begin(), rms.end(), [](float r) { return qAbs(r + 9.03f) < 0.3f; }));
}

void tst_SoundFile::volumeScalesOutput()
{
    LiveSoundFile s(&m_pulse);
    QVERIFY(s.host.write("volume", 50.0f));
    QVERIFY(s.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY(s.host.count("duration") > 0);
    const int mark = m_pulse.recordedCount();
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY_WITH_TIMEOUT(s.host.count("ended") == 2, 10000);
    const QVector<qint16> rec = m_pulse.recordedSamples();
    const double peak = Pcm::peak(rec, mark);
    QVERIFY2(qAbs(peak - 0.25) < 0.02, qPrintable(QString::number(peak)));

    // Out of range is clamped; the meter reads the file, not the output.
    QVERIFY(s.host.write("volume", 250.0f));
    QCOMPARE(s.host.peek<float>("volume"), 100.0f);
    QVERIFY(s.host.write("volume", std::nanf("")));
    QCOMPARE(s.host.peek<float>("volume"), 100.0f);
    QVERIFY(s.host.last<QString>("error").contains(QStringLiteral("volume")));
}

// "device" offers the server's sinks; the stream goes to the one chosen, and an unknown one is
// reported and the default used.
void tst_SoundFile::outputDevice()
{
    QVERIFY(!m_pulse
                 .pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=second") })
                 .isNull());
    LiveSoundFile s(&m_pulse);
    QByteArray special;
    QVERIFY(s->object(QStringLiteral("device"))->getMetaValue(special, ObjectBase::SpecialType));
    QVERIFY2(special.contains("\"default\"") && special.contains("\"second\"")
                 && special.contains("\"vytest\""),
             special.constData());

    // Chosen while the audio sink opens its stream (its probe is seen first): the stream opens
    // on the sink chosen, and nothing fails.
    QVERIFY(s.host.write("loop", true));
    QVERIFY(s.host.write("path", fixture("short.wav")));
    QVERIFY(s.host.write("play", true));
    QTRY_VERIFY(m_pulse
                    .pactl({ QStringLiteral("list"), QStringLiteral("short"),
                             QStringLiteral("sink-inputs") })
                    .contains(QLatin1Char('\t')));
    QVERIFY(s.host.write("device", "second"));
    QTRY_COMPARE(playbackStream().sink, QStringLiteral("second"));
    QTRY_VERIFY(s.host.peek<bool>("playing"));
    QCOMPARE(s.host.values<QString>("error"), QList<QString>());

    // Moved while playing: a new stream on the new sink, and it goes on where it was.
    int before = playbackStream().index;
    QVERIFY(s.host.write("device", "vytest"));
    QTRY_VERIFY(playbackStream().index != before);
    QTRY_COMPARE(playbackStream().sink, QStringLiteral("vytest"));
    QVERIFY(s.host.peek<bool>("playing"));

    // An unknown sink: reported, and the stream opened again on the default.
    before = playbackStream().index;
    QVERIFY(s.host.write("device", "nowhere"));
    QVERIFY(s.host.last<QString>("error").contains(QStringLiteral("\"nowhere\" not found")));
    QTRY_VERIFY(playbackStream().index != before);
    QTRY_COMPARE(playbackStream().sink, QStringLiteral("vytest"));
    QVERIFY(s.host.peek<bool>("playing"));
    QVERIFY(s.host.write("stop", true));
}

void tst_SoundFile::endedFromPublication_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("object");
    // Which publication of the object ends the instance (1 for the first).
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("deleteIt");

    // Each comes from GStreamer's bus or a timer, not from inside the host's own write: the
    // duration once the file is ready, the position from its timer, the meter when a level is
    // heard, the end of the file, "playing" false at the end, a file that cannot be decoded.
    QTest::newRow("deleted on duration") << "short.wav"
                                         << "duration" << 1 << true;
    QTest::newRow("deleted on position") << "short.wav"
                                         << "position" << 4 << true;
    QTest::newRow("ended on position") << "short.wav"
                                       << "position" << 4 << false;
    QTest::newRow("deleted on peak") << "short.wav"
                                     << "peak" << 1 << true;
    QTest::newRow("deleted on ended") << "short.wav"
                                      << "ended" << 1 << true;
    QTest::newRow("ended on ended") << "short.wav"
                                    << "ended" << 1 << false;
    QTest::newRow("deleted on the end's playing") << "short.wav"
                                                  << "playing" << 2 << true;
    QTest::newRow("deleted on a decoding error") << "noise.wav"
                                                 << "error" << 1 << true;
}

// A host may delete or end an instance from its published() handler at any point of playback.
void tst_SoundFile::endedFromPublication()
{
    QFETCH(QString, file);
    QFETCH(QString, object);
    QFETCH(int, occurrence);
    QFETCH(bool, deleteIt);

    auto *component = new SoundFile(nullptr);
    QPointer<SoundFile> alive(component);
    component->onCreate();
    HostDriver host(component);
    int seen = 0;
    bool ended = false;
    QObject::connect(component, &ComponentBase::published, [&](const QString &name) {
        if (name != object || ++seen != occurrence)
            return;
        ended = true;
        component->onDestroy();
        if (deleteIt)
            delete component;
    });
    QVERIFY(host.write("path", fixture(file.toLatin1().constData())));
    if (!ended && alive)
        QVERIFY(host.write("play", true));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QCOMPARE(alive.isNull(), deleteIt);
    if (!deleteIt)
        delete component;
}

QTEST_GUILESS_MAIN(tst_SoundFile)
#include "tst_soundfile.moc"
