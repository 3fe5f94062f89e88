#include <QAudioBuffer>
#include <QAudioProbe>
#include <QDateTime>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "audioplayer.h"
#include "globalconsole.h"
#include "hostdriver.h"
#include "messagecapture.h"
#include "nonregularfiles.h"
#include "pcm.h"
#include "pulseserver.h"

namespace {

// A component in its working life, driven as a host drives it: onCreate() on construction,
// onDestroy() and release at the end.
struct LivePlayer
{
    LivePlayer()
        : component(new AudioPlayer(nullptr))
        , host(component.get())
    {
        component->onCreate();
    }
    ~LivePlayer() { component->onDestroy(); }
    AudioPlayer *operator->() const { return component.get(); }
    QMediaPlayer *player() const { return component->mediaPlayer(); }
    // Every "volume" published so far (or since host.clear()), with the value it carried.
    QList<double> levels() const { return host.values<double>(QStringLiteral("volume")); }

    std::unique_ptr<AudioPlayer> component;
    HostDriver host;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1.0 : v.at(v.size() / 2);
}

} // namespace

class tst_AudioPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void identity();
    void withoutPlayer();
    void audiobytesOnlyLogs();
    void createdAgainKeepsOneProbe();

    void playsFileNamedByPath_data();
    void playsFileNamedByPath();
    void loadOnlyWhenPlayOnPathChangeOff();
    void playRestartsAndStops();
    void missingFile_data();
    void missingFile();
    void notRegularFile_data();
    void notRegularFile();
    void unreadableFile();

private:
    QString fixture(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    bool sox(const QStringList &arguments);

    PulseServer m_pulse;
    QTemporaryDir m_dir;
    NonRegularFiles m_notRegular;
};

bool tst_AudioPlayer::sox(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("sox"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "sox" << arguments << p.readAllStandardError();
        return false;
    }
    return true;
}

void tst_AudioPlayer::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
    QVERIFY(m_dir.isValid());

    // 44100 Hz mono, 16-bit for the WAV files, written without dither so that silence stays zero.
    const QStringList wav { QStringLiteral("-D"),    QStringLiteral("-n"), QStringLiteral("-r"),
                            QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("1"),
                            QStringLiteral("-b"),    QStringLiteral("16") };
    QVERIFY(sox(wav
                + QStringList { fixture("sine.wav"), QStringLiteral("synth"), QStringLiteral("4"),
                                QStringLiteral("sine"), QStringLiteral("1000"),
                                QStringLiteral("vol"), QStringLiteral("0.5") }));
    QVERIFY(sox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                  QStringLiteral("-c"), QStringLiteral("1"), fixture("sine.mp3"),
                  QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                  QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.5") }));
    QVERIFY(sox(wav
                + QStringList { fixture("silent.wav"), QStringLiteral("trim"), QStringLiteral("0"),
                                QStringLiteral("2") }));
    // A 1 kHz sine of amplitude 0.25 around -0.5: every sample between -0.75 and -0.25.
    QVERIFY(sox(wav
                + QStringList { fixture("negative.wav"), QStringLiteral("synth"),
                                QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000"),
                                QStringLiteral("vol"), QStringLiteral("0.25"),
                                QStringLiteral("dcshift"), QStringLiteral("-0.5") }));

    QFile noise(fixture("noise.wav"));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(20240611);
    for (char &b : bytes)
        b = char(rng.bounded(256));
    QCOMPARE(noise.write(bytes), qint64(bytes.size()));
    QVERIFY(m_notRegular.make());
}

void tst_AudioPlayer::identity()
{
    AudioPlayer c(nullptr);
    QCOMPARE(c.typeName(), QStringLiteral("AudioPlayer"));
    QCOMPARE(*c.description.valuePtr, QStringLiteral("Plays WAV and MP3 files"));
    QCOMPARE(c.icon(), QStringLiteral(":/images/music.svg"));
    QCOMPARE(c.mediaPlayer(), nullptr);

    // Binding order, flags and initial values as the host reads them.
    const QStringList names { QStringLiteral("play"),       QStringLiteral("path"),
                              QStringLiteral("audiobytes"), QStringLiteral("volume"),
                              QStringLiteral("pathAudio"),  QStringLiteral("playOnPathChange") };
    const QVector<int> flags { 0x5, 0x5, 0x5, 0x3, 0xE, 0xE };
    const QVector<QByteArray> values { QByteArray(1, '\0'), {}, {},
                                       QByteArray(8, '\0'), {}, QByteArray(1, '\x01') };
    QCOMPARE(c.objects().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(c.objects().at(i)->name, names.at(i));
        QCOMPARE(int(c.objects().at(i)->flags), flags.at(i));
        QCOMPARE(c.objects().at(i)->peekValue(), values.at(i));
    }

    QByteArray out;
    QVERIFY(c.object(QStringLiteral("pathAudio"))->getMetaValue(out, ObjectBase::SpecialType));
    QCOMPARE(out, QByteArray(R"({"specialType":"PickFile:*.wav;*.mp3"})"));
    QCOMPARE(out.size(), 38);

    const QByteArray zeroInt(4, '\0');
    for (const char *name : { "path", "volume" }) {
        out.clear();
        QVERIFY(c.object(QString::fromLatin1(name))->getMetaValue(out, ObjectBase::Integer));
        QCOMPARE(out, zeroInt);
    }
    out.clear();
    QVERIFY(c.object(QStringLiteral("volume"))->getMetaValue(out, ObjectBase::Default));
    QCOMPARE(out, QByteArray(8, '\0'));
    out.clear();
    QVERIFY(c.object(QStringLiteral("playOnPathChange"))->getMetaValue(out, ObjectBase::Default));
    QCOMPARE(out, QByteArray(1, '\x01'));
    QVERIFY(!c.object(QStringLiteral("play"))->getMetaValue(out, ObjectBase::Default));
    QVERIFY(!c.object(QStringLiteral("audiobytes"))->getMetaValue(out, ObjectBase::Integer));
}

// Before onCreate() and after onDestroy() there is no player: "path" still reaches "pathAudio",
// nothing is loaded or reported, "play" does nothing.
void tst_AudioPlayer::withoutPlayer()
{
    AudioPlayer c(nullptr);
    HostDriver host(&c);
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);

    for (int round = 0; round < 2; ++round) {
        host.clear();
        const QString missing = fixture("missing.wav");
        QVERIFY(host.write("path", missing));
        QCOMPARE(host.peek<QString>("pathAudio"), missing);
        QCOMPARE(host.publishedNames(), QStringList { "pathAudio" });
        QCOMPARE(host.last<QString>("pathAudio"), missing);
        QVERIFY(host.write("pathAudio", missing));
        QVERIFY(host.write("play", true));
        QVERIFY(host.write("play", false));
        QCOMPARE(host.publishedNames(), QStringList { "pathAudio" });
        QCOMPARE(console.size(), 0);
        QCOMPARE(c.mediaPlayer(), nullptr);

        c.onCreate();
        QVERIFY(c.mediaPlayer());
        c.onDestroy();
    }
}

void tst_AudioPlayer::audiobytesOnlyLogs()
{
    LivePlayer c;
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);

    MessageCapture messages;
    QVERIFY(c.host.write("audiobytes", QByteArray("\x01\x02\x03", 3)));
    QCOMPARE(messages.lines(), QStringList { QStringLiteral("Audio receive \"audiobytes\"") });
    QCOMPARE(messages.lines(QtDebugMsg), messages.lines());

    QCOMPARE(c.host.publications().size(), 0);
    QCOMPARE(console.size(), 0);
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
    QVERIFY(c.player()->media().isNull());
}

// onCreate() after onDestroy() gets a new player but keeps one probe with one connection: each
// probed buffer gives exactly one "volume".
void tst_AudioPlayer::createdAgainKeepsOneProbe()
{
    LivePlayer c;
    c->onDestroy();
    c->onCreate();
    const QList<QAudioProbe *> probes = c->findChildren<QAudioProbe *>();
    QCOMPARE(probes.size(), 1);

    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleType(QAudioFormat::SignedInt);
    format.setSampleSize(16);
    format.setByteOrder(QAudioFormat::LittleEndian);
    const QAudioBuffer buffer(QByteArray::fromHex("00c0004000e0"), format); // -16384 16384 -8192

    emit probes.first()->audioBufferProbed(buffer);
    QCOMPARE(c.host.publishedNames(), QStringList { "volume" });
    QCOMPARE(c.host.last<double>("volume"), 0.5);
    QCOMPARE(c.host.peek<double>("volume"), 0.5);

    // The probe follows the new player.
    c.host.clear();
    QVERIFY(c.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 5, 20000);
}

void tst_AudioPlayer::playsFileNamedByPath_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("tone");

    // MP3 coding loses a little of the amplitude (about 0.48 here).
    QTest::newRow("wav sine") << fixture("sine.wav") << 0.5 << 0.01 << true;
    QTest::newRow("mp3 sine") << fixture("sine.mp3") << 0.5 << 0.05 << true;
    QTest::newRow("wav silent") << fixture("silent.wav") << 0.0 << 0.0 << false;
    QTest::newRow("wav all negative") << fixture("negative.wav") << 0.0 << 0.0 << false;
}

void tst_AudioPlayer::playsFileNamedByPath()
{
    QFETCH(QString, file);
    QFETCH(double, level);
    QFETCH(double, tolerance);
    QFETCH(bool, tone);

    LivePlayer c;
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);
    const int from = m_pulse.recordedCount();

    QVERIFY(c.host.write("path", file));
    QCOMPARE(c.host.peek<QString>("pathAudio"), file);
    QVERIFY(!c.host.publications().isEmpty());
    QCOMPARE(c.host.publications().first().object, QStringLiteral("pathAudio"));
    QCOMPARE(c.host.publications().first().bytes, file.toUtf8());
    QCOMPARE(c.player()->media().request().url(), QUrl::fromLocalFile(file));

    // About a second of decoded buffers; the probe may drop some, so no exact count.
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 20, 20000);
    QCOMPARE(console.size(), 0);
    const QList<double> levels = c.levels();
    const double top = *std::max_element(levels.begin(), levels.end());
    QVERIFY2(qAbs(top - level) <= tolerance, qPrintable(QString::number(top)));
    QVERIFY2(qAbs(median(levels) - level) <= tolerance,
             qPrintable(QString::number(median(levels))));
    for (double v : levels)
        QVERIFY(v >= 0.0 && v <= top);

    if (!tone)
        return;
    // The sink's monitor shows the tone once half a second of it has been recorded.
    QVector<Pcm::Segment> segments;
    QVector<qint16> samples;
    const auto longest = [&] {
        samples = m_pulse.recordedSamples().mid(from);
        segments = Pcm::soundSegments(samples, PulseServer::recordRate, 0.1);
        double best = 0.0;
        for (const Pcm::Segment &s : segments)
            best = qMax(best, s.lengthMs());
        return best;
    };
    QTRY_VERIFY_WITH_TIMEOUT(longest() >= 500.0, 20000);
    const Pcm::Segment s = *std::max_element(
        segments.begin(), segments.end(),
        [](const Pcm::Segment &a, const Pcm::Segment &b) { return a.lengthMs() < b.lengthMs(); });
    const int a = int(s.startMs * PulseServer::recordRate / 1000) + 480;
    const int b = int(s.endMs * PulseServer::recordRate / 1000) - 480;
    const double hz = Pcm::frequency(samples, PulseServer::recordRate, a, b);
    QVERIFY2(qAbs(hz - 1000.0) < 2.0, qPrintable(QString::number(hz)));
    const double peak = Pcm::peak(samples, a, b);
    QVERIFY2(qAbs(peak - level) <= 2 * tolerance + 0.02, qPrintable(QString::number(peak)));
}

// With "playOnPathChange" off a new file (here named by the setting) is only loaded; "play"
// then starts it from the beginning.
void tst_AudioPlayer::loadOnlyWhenPlayOnPathChangeOff()
{
    LivePlayer c;
    QVERIFY(c.host.write("playOnPathChange", false));
    QVERIFY(c.host.write("pathAudio", fixture("sine.wav")));
    QCOMPARE(c.player()->media().request().url(), QUrl::fromLocalFile(fixture("sine.wav")));

    // The player has the file ready; a second of the sink's own clock later it has not played
    // it. Loading decodes the first buffer (one level); playing would give about twenty a second
    // and the tone in the recording.
    QTRY_COMPARE_WITH_TIMEOUT(c.player()->mediaStatus(), QMediaPlayer::LoadedMedia, 20000);
    const int mark = m_pulse.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 1000, 20000);
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
    QVERIFY(c.levels().size() <= 2);
    QVERIFY2(m_pulse.soundSince(mark).isEmpty(),
             qPrintable(Pcm::describe(m_pulse.soundSince(mark))));
    c.host.clear();

    QVERIFY(c.host.write("play", true));
    QCOMPARE(c.player()->state(), QMediaPlayer::PlayingState);
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 5, 20000);
    QVERIFY(c.player()->position() < 2000);
    for (double v : c.levels())
        QVERIFY(qAbs(v - 0.5) <= 0.01);
}

void tst_AudioPlayer::playRestartsAndStops()
{
    LivePlayer c;
    QVERIFY(c.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(c.player()->position() >= 1500, 20000);

    // The file lasts 4 s: playing below 1 s again can only be a restart.
    QVERIFY(c.host.write("play", true));
    QTRY_VERIFY_WITH_TIMEOUT(
        c.player()->state() == QMediaPlayer::PlayingState && c.player()->position() < 1000, 10000);
    c.host.clear();
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 5, 20000);

    const int stopMark = m_pulse.recordedCount();
    QVERIFY(c.host.write("play", false));
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
    // The sink falls silent: the stream is gone, and a buffer probed before the stop has been
    // delivered by then.
    const auto quietFor = [&](double ms) {
        const QVector<Pcm::Segment> sound = m_pulse.soundSince(stopMark);
        const double end = sound.isEmpty() ? 0.0 : sound.last().endMs;
        return m_pulse.msRecordedSince(stopMark) - end > ms;
    };
    QTRY_VERIFY_WITH_TIMEOUT(quietFor(200), 20000);
    c.host.clear();
    // A second more of the sink's clock stays silent and brings no level: a player still running
    // would be heard in it and measured about twenty times.
    const int quietMark = m_pulse.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(quietMark) > 1000, 20000);
    QVERIFY2(m_pulse.soundSince(quietMark).isEmpty(),
             qPrintable(Pcm::describe(m_pulse.soundSince(quietMark))));
    QCOMPARE(c.levels().size(), 0);

    QVERIFY(c.host.write("play", false));
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
    QCOMPARE(c.player()->media().request().url(), QUrl::fromLocalFile(fixture("sine.wav")));
}

void tst_AudioPlayer::missingFile_data()
{
    QTest::addColumn<bool>("playOnPathChange");
    QTest::newRow("play on path change") << true;
    QTest::newRow("load only") << false;
}

// The console names the missing file; with "playOnPathChange" the player is still sought to the
// start and told to play (it never reaches PlayingState: there is nothing to pause or play), and
// then reports its own error.
void tst_AudioPlayer::missingFile()
{
    QFETCH(bool, playOnPathChange);
    LivePlayer c;
    QVERIFY(c.host.write("playOnPathChange", playOnPathChange));
    const QString missing = fixture("no such file.mp3");

    QSignalSpy positions(c.player(), &QMediaPlayer::positionChanged);
    int positionsAtLine = -1;
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);
    connect(GlobalConsole::instance(), &GlobalConsole::lineWritten, c.component.get(),
            [&] { positionsAtLine = positions.size(); });

    QVERIFY(c.host.write("path", missing));
    QCOMPARE(console.size(), 1);
    QCOMPARE(console.at(0).at(0).toString(),
             QStringLiteral("Audiofile \"") + missing + QStringLiteral("\" doesn't exist"));
    QVERIFY(qAbs(console.at(0).at(1).toDateTime().msecsTo(QDateTime::currentDateTime())) < 60000);
    QCOMPARE(c.player()->media().request().url(), QUrl::fromLocalFile(missing));
    QCOMPARE(positions.size() > positionsAtLine, playOnPathChange);

    QTRY_VERIFY_WITH_TIMEOUT(c.player()->error() != QMediaPlayer::NoError, 10000);
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
}

void tst_AudioPlayer::notRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("/dev/zero") << "zero"
                               << "a character device";
    QTest::newRow("socket") << "socket"
                            << "a socket";
    QTest::newRow("folder") << "folder"
                            << "a folder";
}

// A path that names no regular file is reported as a missing file is, with what it names, and
// never reaches the player: a FIFO opened there would hold this thread until a writer came. The
// event loop goes on, and the next good file plays.
void tst_AudioPlayer::notRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    LivePlayer c;
    const QString path = m_notRegular.path(kind);
    QTimer tick;
    QSignalSpy ticks(&tick, &QTimer::timeout);
    tick.start(10);
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);

    QVERIFY(c.host.write("path", path));
    QCOMPARE(c.host.peek<QString>("pathAudio"), path);
    QCOMPARE(console.size(), 1);
    QCOMPARE(console.at(0).at(0).toString(),
             QStringLiteral("Audiofile \"%1\" is not a regular file (%2)").arg(path, what));
    QCOMPARE(c.player()->media(), QMediaContent());
    QTRY_VERIFY(ticks.size() >= 2);
    QCOMPARE(c.player()->state(), QMediaPlayer::StoppedState);
    QCOMPARE(m_notRegular.fifoOpens(), 0);

    QVERIFY(c.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 5, 20000);
    QVERIFY(qAbs(c.levels().last() - 0.5) <= 0.01);
    QCOMPARE(console.size(), 1);
}

void tst_AudioPlayer::unreadableFile()
{
    LivePlayer c;
    QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);
    QVERIFY(c.host.write("path", fixture("noise.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(c.player()->error() != QMediaPlayer::NoError, 10000);
    QCOMPARE(console.size(), 0);

    // The component plays the next good file as usual.
    QVERIFY(c.host.write("path", fixture("sine.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(c.levels().size() >= 5, 20000);
    QVERIFY(qAbs(c.levels().last() - 0.5) <= 0.01);
}

QTEST_GUILESS_MAIN(tst_AudioPlayer)
#include "tst_audioplayer.moc"
