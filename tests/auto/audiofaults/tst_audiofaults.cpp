#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "soundfile.h"
#include "tonegenerator.h"

namespace {

// The last 100 ms of what the recorder heard sound like the tone (half of full scale).
bool toneHeard(const PulseServer &server)
{
    const QVector<qint16> samples = server.recordedSamples();
    const int window = PulseServer::recordRate / 10;
    return samples.size() >= window && Pcm::peak(samples, samples.size() - window) > 0.3;
}

// The meter of a SoundFile has shown the file's tone (half of full scale is -6 dBFS) since the
// host's publications were last cleared.
bool levelShown(const HostDriver &host)
{
    const QList<float> peaks = host.values<float>(QStringLiteral("peak"));
    return std::any_of(peaks.begin(), peaks.end(), [](float db) { return db > -12.0f; });
}

QStringList errorsShown(const HostDriver &host)
{
    QStringList out;
    for (const QString &text : host.values<QString>(QStringLiteral("error"))) {
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace

// The audio server dies while a tone or a sound file plays (or a file waits to play) and a new
// one comes up in its place, as when a desktop session restarts its sound server.
class tst_AudioFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverKilledWhileTonePlays();
    void soundFileAfterServerRestarts_data();
    void soundFileAfterServerRestarts();
    void soundFilePlayedWhileServerDown_data();
    void soundFilePlayedWhileServerDown();

private:
    QTemporaryDir m_dir;
    QString m_wav;
};

void tst_AudioFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 2 s of 1 kHz at half scale.
    m_wav = m_dir.filePath(QStringLiteral("sine.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              { QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"),
                QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("16"), m_wav, QStringLiteral("synth"),
                QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000"),
                QStringLiteral("vol"), QStringLiteral("0.5") });
    QVERIFY(sox.waitForFinished(30000));
    QCOMPARE(sox.exitCode(), 0);
}

void tst_AudioFaults::serverKilledWhileTonePlays()
{
    PulseServer server;
    QVERIFY(server.start());
    QVERIFY(server.startRecorder());

    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("trigger", true));
    QTRY_VERIFY_WITH_TIMEOUT(toneHeard(server), 10000);

    QVERIFY(server.restart());
    QVERIFY(server.startRecorder());
    // The stream died with its server: the component drops it and shows no activity; nothing
    // crashes and the trigger stays as the host left it.
    QTRY_VERIFY(!tone.isPlaying());
    QCOMPARE(tone.activity(), QString());
    QCOMPARE(host.peek<bool>("trigger"), true);

    // The next trigger connects to the new server and sounds.
    QVERIFY(host.write("trigger", false));
    QVERIFY(host.write("trigger", true));
    QVERIFY(tone.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(toneHeard(server), 10000);
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();
}

void tst_AudioFaults::soundFileAfterServerRestarts_data()
{
    // What the file was doing when the server went away.
    QTest::addColumn<QString>("state");
    // Another file is loaded beside it, whose output dies with the server too.
    QTest::addColumn<bool>("neighbour");
    QTest::newRow("loaded") << QStringLiteral("loaded") << false;
    QTest::newRow("paused") << QStringLiteral("paused") << false;
    QTest::newRow("stopped") << QStringLiteral("stopped") << false;
    QTest::newRow("playing") << QStringLiteral("playing") << false;
    QTest::newRow("stopped beside a loaded file") << QStringLiteral("stopped") << true;
    QTest::newRow("playing beside a loaded file") << QStringLiteral("playing") << true;
}

// The server is killed and a new one comes up, five times over. Each time the file is heard
// again without an error: a stopped or loaded one with the next "play", a paused one with
// "pause" false, and one that was playing goes on by itself.
void tst_AudioFaults::soundFileAfterServerRestarts()
{
    QFETCH(QString, state);
    QFETCH(bool, neighbour);
    PulseServer server;
    QVERIFY(server.start());
    QVERIFY(server.startRecorder());

    std::unique_ptr<SoundFile> other;
    std::unique_ptr<HostDriver> otherHost;
    if (neighbour) {
        other = std::make_unique<SoundFile>(nullptr);
        otherHost = std::make_unique<HostDriver>(other.get());
        other->onCreate();
    }
    SoundFile file(nullptr);
    HostDriver host(&file);
    file.onCreate();
    QVERIFY(host.write("loop", true));
    QVERIFY(host.write("path", m_wav));
    QTRY_VERIFY(host.count("duration") > 0);
    if (state == QLatin1String("playing")) {
        QVERIFY(host.write("play", true));
        QTRY_VERIFY_WITH_TIMEOUT(levelShown(host), 10000);
    }

    for (int round = 0; round < 5; ++round) {
        if (other) {
            otherHost->clear();
            QVERIFY(otherHost->write("path", m_wav));
            QTRY_VERIFY(otherHost->count("duration") > 0);
        }
        if (state == QLatin1String("loaded")) {
            host.clear();
            QVERIFY(host.write("path", m_wav));
            QTRY_VERIFY(host.count("duration") > 0);
        } else if (state != QLatin1String("playing")) {
            host.clear();
            QVERIFY(host.write("play", true));
            QTRY_VERIFY_WITH_TIMEOUT(levelShown(host), 10000);
            if (state == QLatin1String("paused"))
                QTRY_VERIFY(host.last<int>("position") >= 300);
            QVERIFY(host.write(state == QLatin1String("paused") ? "pause" : "stop", true));
        }

        const int held = host.peek<int>("position");
        host.clear();
        QVERIFY(server.restart());
        QVERIFY(server.startRecorder());
        if (state == QLatin1String("paused"))
            QVERIFY(host.write("pause", false));
        else if (state != QLatin1String("playing"))
            QVERIFY(host.write("play", true));
        QTRY_VERIFY2_WITH_TIMEOUT(
            levelShown(host),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(errorsShown(host).join(u'|'))),
            10000);
        QVERIFY(host.peek<bool>("playing"));
        QCOMPARE(errorsShown(host), QStringList());
        // A paused file goes on where it was, not from its start.
        if (state == QLatin1String("paused")) {
            QTRY_VERIFY(host.count("position") > 0);
            QVERIFY2(host.values<int>("position").first() >= held - 30,
                     qPrintable(QStringLiteral("%1 after %2")
                                    .arg(host.values<int>("position").first())
                                    .arg(held)));
        }
    }
    QVERIFY(host.write("stop", true));
    file.onDestroy();
    if (other)
        other->onDestroy();
}

void tst_AudioFaults::soundFilePlayedWhileServerDown_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("stopped") << false;
    QTest::newRow("playing") << true;
}

// While no server answers, a play (or the file that was playing) fails and says why; once a
// server is back, the next play is heard, and the error is gone.
void tst_AudioFaults::soundFilePlayedWhileServerDown()
{
    QFETCH(bool, playing);
    PulseServer server;
    QVERIFY(server.start());
    QVERIFY(server.startRecorder());

    SoundFile file(nullptr);
    HostDriver host(&file);
    file.onCreate();
    QVERIFY(host.write("path", m_wav));
    QTRY_VERIFY(host.count("duration") > 0);

    for (int round = 0; round < 3; ++round) {
        if (playing) {
            host.clear();
            QVERIFY(host.write("play", true));
            QTRY_VERIFY_WITH_TIMEOUT(levelShown(host), 10000);
        }
        host.clear();
        server.kill();
        if (!playing)
            QVERIFY(host.write("play", true));
        QTRY_VERIFY_WITH_TIMEOUT(!errorsShown(host).isEmpty(), 10000);
        QVERIFY2(errorsShown(host).constLast().startsWith(
                     QStringLiteral("\"%1\": cannot be played: ").arg(m_wav)),
                 qPrintable(errorsShown(host).join(u'|')));
        QTRY_VERIFY(!host.peek<bool>("playing"));

        QVERIFY(server.restart());
        QVERIFY(server.startRecorder());
        host.clear();
        QVERIFY(host.write("play", true));
        QTRY_VERIFY2_WITH_TIMEOUT(
            levelShown(host),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(errorsShown(host).join(u'|'))),
            10000);
        QVERIFY(host.peek<bool>("playing"));
        QCOMPARE(errorsShown(host), QStringList());
        QCOMPARE(host.peek<QString>("error"), QString());
        QVERIFY(host.write("stop", true));
    }
    file.onDestroy();
}

QTEST_MAIN(tst_AudioFaults)
#include "tst_audiofaults.moc"
