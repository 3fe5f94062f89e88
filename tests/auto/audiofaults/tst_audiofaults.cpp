#include <QtTest>

#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "tonegenerator.h"

namespace {

// The last 100 ms of what the recorder heard sound like the tone (half of full scale).
bool toneHeard(const PulseServer &server)
{
    const QVector<qint16> samples = server.recordedSamples();
    const int window = PulseServer::recordRate / 10;
    return samples.size() >= window && Pcm::peak(samples, samples.size() - window) > 0.3;
}

} // namespace

// The audio server dies while a tone plays and a new one comes up in its place, as when a desktop
// session restarts its sound server.
class tst_AudioFaults : public QObject
{
    Q_OBJECT
private slots:
    void serverKilledWhileTonePlays();
};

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

QTEST_MAIN(tst_AudioFaults)
#include "tst_audiofaults.moc"
