#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "beeper.h"
#include "hostdriver.h"
#include "messagecapture.h"
#include "oscillator.h"
#include "tonegenerator.h"

namespace {

// Ours, when the default device does not take the requested format (without a server there is
// no device, so it takes none).
const QString badFormat = QStringLiteral("bad format, but pofig");
// The audio library's, each time a tone asks the null device for a stream.
const QString noDevice = QStringLiteral("using null output device, none available");

} // namespace

// The tone components with no audio server at all: each warns once that the format was refused,
// every tone asks for a stream, gets none and generates nothing, and nothing crashes.
class TestToneNoServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toneGenerator();
    void beeper();
    void oscillator();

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

// The pattern keeps running on its timers: every tone of it asks for a stream again.
void TestToneNoServer::toneGenerator()
{
    MessageCapture messages;
    ToneGenerator tone;
    QCOMPARE(messages.lines(QtWarningMsg).count(badFormat), 1);
    HostDriver host(&tone);
    QSignalSpy activity(&tone, &ComponentBase::activityChanged);
    tone.onCreate();
    QVERIFY(host.write("delay", 50));
    QVERIFY(host.write("duration", 50));
    QVERIFY(host.write("trigger", true));
    QCOMPARE(messages.count(noDevice), 1);
    QVERIFY(!tone.isPlaying());

    // The first tone, a pause and two more tones.
    QTRY_VERIFY(messages.count(noDevice) >= 3);
    QVERIFY(!tone.isPlaying());
    QVERIFY(host.write("trigger", false));
    tone.onDestroy();

    QCOMPARE(tone.sampleCounter(), 0);
    QCOMPARE(activity.count(), 0);
    QCOMPARE(messages.lines(QtWarningMsg).count(badFormat), 1);
}

// Each "trigger" true asks for a stream once; false and onDestroy() stop the output that never
// started.
void TestToneNoServer::beeper()
{
    MessageCapture messages;
    Beeper beeper;
    QCOMPARE(messages.lines(QtWarningMsg).count(badFormat), 1);
    HostDriver host(&beeper);
    QSignalSpy activity(&beeper, &ComponentBase::activityChanged);
    beeper.onCreate();
    QVERIFY(host.write("duration", 50));
    QVERIFY(host.write("trigger", true));
    QCOMPARE(messages.count(noDevice), 1);
    QVERIFY(!beeper.isPlaying());
    QVERIFY(host.write("trigger", true));
    QCOMPARE(messages.count(noDevice), 2);
    QVERIFY(!beeper.isPlaying());
    QVERIFY(host.write("trigger", false));
    beeper.onDestroy();

    QCOMPARE(beeper.sampleCounter(), 0);
    QCOMPARE(activity.count(), 0);
    QCOMPARE(messages.count(noDevice), 2);
    QCOMPARE(messages.lines(QtWarningMsg).count(badFormat), 1);
}

// "on" asks for a stream and gets none: nothing plays, changes meanwhile and "on" false are
// harmless, and a second "on" asks again.
void TestToneNoServer::oscillator()
{
    MessageCapture messages;
    Oscillator osc;
    HostDriver host(&osc);
    QSignalSpy activity(&osc, &ComponentBase::activityChanged);
    QCOMPARE(osc.outputBackend(), QStringLiteral("Qt audio output"));
    const int asked = messages.count(noDevice);
    QVERIFY(host.write("on", true));
    QCOMPARE(messages.count(noDevice), asked + 1);
    QVERIFY(!osc.isPlaying());
    QCOMPARE(host.peekBytes("playing"), QByteArray(1, '\0'));
    QVERIFY(host.write("freq", 880.0f));
    QVERIFY(host.write("waveform", 3));
    QVERIFY(host.write("on", false));
    QVERIFY(host.write("on", true));
    QCOMPARE(messages.count(noDevice), asked + 2);
    osc.onDestroy();
    QVERIFY(!osc.isPlaying());
    QCOMPARE(activity.count(), 0);
}

QTEST_GUILESS_MAIN(TestToneNoServer)
#include "tst_tonenoserver.moc"
