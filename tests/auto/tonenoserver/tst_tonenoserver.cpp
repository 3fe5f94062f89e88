#include <QAudioOutput>
#include <QTemporaryDir>
#include <QTest>

#include "beeper.h"
#include "hostdriver.h"
#include "tonegenerator.h"

// The tone components with no audio server at all: they are made, triggered and destroyed without
// a crash, and nothing is written.
class TestToneNoServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toneGenerator();
    void beeper();

private:
    QTemporaryDir m_dir;
};

void TestToneNoServer::initTestCase()
{
    // A socket path nobody listens on, and no folder a client could start a server in.
    QVERIFY(m_dir.isValid());
    qputenv("PULSE_SERVER", "unix:" + m_dir.filePath("none/pulse.sock").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    qputenv("HOME", m_dir.path().toLocal8Bit());
}

void TestToneNoServer::toneGenerator()
{
    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    QVERIFY(host.write("delay", 50));
    QVERIFY(host.write("duration", 50));
    QVERIFY(host.write("trigger", true));
    QVERIFY(!tone.isPlaying());
    QTest::qWait(200); // a few passes of the pattern's timers
    QVERIFY(!tone.isPlaying());
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();
}

void TestToneNoServer::beeper()
{
    Beeper beeper;
    HostDriver host(&beeper);
    beeper.onCreate();
    QVERIFY(host.write("duration", 50));
    QVERIFY(host.write("trigger", true));
    QVERIFY(!beeper.isPlaying());
    QVERIFY(host.write("trigger", true));
    QVERIFY(host.write("trigger", false));
    beeper.onDestroy();
}

QTEST_MAIN(TestToneNoServer)
#include "tst_tonenoserver.moc"
