#include <QtTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "fakemqttbroker.h"
#include "mosquittobroker.h"
#include "mosquittolibrary.h"
#include "mqttclient.h"
#include "mqtttestclient.h"
#include "nonregularfiles.h"

// The MQTT client against a real broker on the loopback: messages both ways, the last will, the
// goodbye, reconnecting with back-off, refused credentials and TLS; brokers that never answer or
// send garbage; and a client library that cannot be loaded.
class tst_LinkMqttClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void publishesAndReceives();
    void lastWillOnlyWithoutGoodbye_data();
    void lastWillOnlyWithoutGoodbye();
    void unreachableRetriesWithBackOff();
    void reconnectsWhenBrokerReturns();
    void misbehavingBroker_data();
    void misbehavingBroker();
    void credentials_data();
    void credentials();
    void tls_data();
    void tls();
    void caFileNoRegularFile_data();
    void caFileNoRegularFile();
    void libraryNotLoaded_data();
    void libraryNotLoaded();
};

namespace {

MqttClient::Options optionsFor(quint16 port, const QString &id = QStringLiteral("tst-client"))
{
    MqttClient::Options options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.clientId = id;
    options.keepAliveSeconds = 5;
    return options;
}

QList<int> delays(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toInt());
    return out;
}

} // namespace

void tst_LinkMqttClient::initTestCase()
{
    qRegisterMetaType<MqttClient::Failure>();
    qRegisterMetaType<FakeMqttBroker::Behaviour>();
}

void tst_LinkMqttClient::publishesAndReceives()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    MqttTestClient peer;
    QVERIFY(peer.connectToBroker(broker.port()));
    QVERIFY(peer.subscribe(QStringLiteral("out/#")));

    MqttClient client;
    client.setOptions(optionsFor(broker.port()));
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy received(&client, &MqttClient::messageReceived);
    client.open();
    QVERIFY(connected.wait(5000));
    QVERIFY(client.isConnected());

    // Every byte value goes through unchanged, and an empty payload too.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QVERIFY(client.publish(QStringLiteral("out/bytes"), all, 1, false));
    QVERIFY(client.publish(QStringLiteral("out/text"), QByteArray("grüße"), 0, true));
    QVERIFY(peer.waitFor(QStringLiteral("out/text")));
    QVERIFY(peer.waitFor(QStringLiteral("out/bytes")));
    QCOMPARE(peer.last(QStringLiteral("out/bytes")), all);
    QCOMPARE(peer.last(QStringLiteral("out/text")), QByteArray("grüße"));

    QVERIFY(client.subscribe(QStringLiteral("in/+"), 1));
    // The subscription is in place once a retained message published after it comes back.
    QVERIFY(client.publish(QStringLiteral("in/probe"), "p", 1, false));
    QTRY_VERIFY(!received.isEmpty());
    received.clear();
    QVERIFY(peer.publish(QStringLiteral("in/a"), QByteArray("one")));
    QVERIFY(peer.publish(QStringLiteral("in/b"), QByteArray("two"), true));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("in/a"));
    QCOMPARE(received.at(0).at(1).toByteArray(), QByteArray("one"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("in/b"));
    QCOMPARE(received.at(1).at(1).toByteArray(), QByteArray("two"));
    // Live messages are not flagged as retained, whatever their sender asked for.
    QCOMPARE(received.at(1).at(2).toBool(), false);

    // A second subscription gets the stored message, flagged as retained.
    QVERIFY(client.subscribe(QStringLiteral("in/b"), 0));
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received.at(2).at(0).toString(), QStringLiteral("in/b"));
    QCOMPARE(received.at(2).at(2).toBool(), true);
}

void tst_LinkMqttClient::lastWillOnlyWithoutGoodbye_data()
{
    QTest::addColumn<bool>("goodbye");
    QTest::newRow("closed") << true;
    QTest::newRow("dropped") << false;
}

void tst_LinkMqttClient::lastWillOnlyWithoutGoodbye()
{
    QFETCH(bool, goodbye);
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");

    auto *client = new MqttClient;
    MqttClient::Options options = optionsFor(broker.port());
    options.willTopic = QStringLiteral("dev/$state");
    options.willPayload = "lost";
    client->setOptions(options);
    QSignalSpy connected(client, &MqttClient::connected);
    client->open();
    QVERIFY(connected.wait(5000));
    QVERIFY(client->publish(QStringLiteral("dev/$state"), "ready", 1, true));

    MqttTestClient peer;
    QVERIFY(peer.connectToBroker(broker.port()));
    QVERIFY(peer.subscribe(QStringLiteral("dev/$state")));
    QVERIFY(peer.waitForPayload(QStringLiteral("dev/$state"), "ready"));

    if (goodbye) {
        // The goodbye right after a message in flight: it waits for the acknowledgement, so the
        // connection ends cleanly rather than being reset with the acknowledgement unread.
        QSignalSpy closed(client, &MqttClient::closed);
        QVERIFY(client->publish(QStringLiteral("dev/$state"), "disconnected", 1, true));
        client->close();
        QVERIFY(closed.wait(5000));
        QVERIFY(!client->isConnected());
        delete client;
        QVERIFY(peer.waitForPayload(QStringLiteral("dev/$state"), "disconnected"));
        // The broker has handled the goodbye once the peer's own message comes round after it.
        QVERIFY(peer.sync());
        QCOMPARE(peer.count(QStringLiteral("dev/$state")), 2);
        QCOMPARE(peer.last(QStringLiteral("dev/$state")), QByteArray("disconnected"));
    } else {
        // Deleted without close(): the socket just ends, as when the process dies.
        delete client;
        QVERIFY(peer.waitForPayload(QStringLiteral("dev/$state"), "lost"));
    }
}

void tst_LinkMqttClient::unreachableRetriesWithBackOff()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    const quint16 port = broker.port();
    broker.kill();

    MqttClient client;
    client.setOptions(optionsFor(port));
    QSignalSpy refused(&client, &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    // 0.5 + 1 + 2 + 4 s of waiting between the first five attempts.
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 5, 20000);
    QCOMPARE(delays(retries).mid(0, 5), (QList<int> { 500, 1000, 2000, 4000, 8000 }));
    QVERIFY(refused.size() >= 5);
    QCOMPARE(refused.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Unreachable);
    QVERIFY2(refused.first().at(1).toString().contains(QStringLiteral("refused")),
             qPrintable(refused.first().at(1).toString()));
    QVERIFY(!client.isConnected());

    // The delay stops growing at 10 s.
    QCOMPARE(client.retryDelayMs(), 10000);

    QSignalSpy closed(&client, &MqttClient::closed);
    client.close();
    QVERIFY(closed.wait(2000));
}

void tst_LinkMqttClient::reconnectsWhenBrokerReturns()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    MqttClient client;
    client.setOptions(optionsFor(broker.port()));
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy lost(&client, &MqttClient::connectionLost);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    QVERIFY(connected.wait(5000));

    broker.kill();
    QVERIFY(lost.wait(5000));
    QCOMPARE(lost.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Unreachable);
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 2, 10000);
    QVERIFY(broker.restart());
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 15000);
    QVERIFY(client.isConnected());
    // After a connection the back-off starts again at its first step.
    QCOMPARE(client.retryDelayMs(), 500);

    MqttTestClient peer;
    QVERIFY(peer.connectToBroker(broker.port()));
    QVERIFY(peer.subscribe(QStringLiteral("after")));
    QVERIFY(client.publish(QStringLiteral("after"), "back", 1, false));
    QVERIFY(peer.waitForPayload(QStringLiteral("after"), "back"));
}

void tst_LinkMqttClient::misbehavingBroker_data()
{
    QTest::addColumn<FakeMqttBroker::Behaviour>("behaviour");
    QTest::addColumn<int>("keepAlive");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<MqttClient::Failure>("failure");
    QTest::addColumn<QString>("why");
    // The library gives a broker one keep-alive period to accept; the client's own time-out
    // ends the attempt when that period is longer.
    QTest::newRow("silent, keep-alive first")
        << FakeMqttBroker::Behaviour::Silent << 5 << false << MqttClient::Failure::Unreachable
        << QStringLiteral("no answer from the broker within 5 s");
    QTest::newRow("silent, time-out first")
        << FakeMqttBroker::Behaviour::Silent << 60 << false << MqttClient::Failure::Unreachable
        << QStringLiteral("no answer from the broker within 10 s");
    QTest::newRow("malformed packet")
        << FakeMqttBroker::Behaviour::Malformed << 5 << true << MqttClient::Failure::Other
        << QStringLiteral("A network protocol error occurred when communicating with the broker.");
}

void tst_LinkMqttClient::misbehavingBroker()
{
    QFETCH(FakeMqttBroker::Behaviour, behaviour);
    QFETCH(int, keepAlive);
    QFETCH(bool, accepted);
    QFETCH(MqttClient::Failure, failure);
    QFETCH(QString, why);
    FakeMqttBroker broker(behaviour);
    QVERIFY(broker.start());
    MqttClient client;
    MqttClient::Options options = optionsFor(broker.port());
    options.keepAliveSeconds = keepAlive;
    client.setOptions(options);
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy ended(&client,
                     accepted ? &MqttClient::connectionLost : &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    QVERIFY(ended.wait(20000));
    QCOMPARE(connected.size(), accepted ? 1 : 0);
    QCOMPARE(ended.first().at(0).value<MqttClient::Failure>(), failure);
    // The reason names the broker and what it did (the library alone says "Unknown error.").
    QCOMPARE(ended.first().at(1).toString(),
             QStringLiteral("127.0.0.1:%1: %2").arg(broker.port()).arg(why));
    QTRY_COMPARE(retries.size(), 1);
}

void tst_LinkMqttClient::credentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << QStringLiteral("studio") << QByteArray("s3cret") << true;
    QTest::newRow("wrong password") << QStringLiteral("studio") << QByteArray("guess") << false;
    QTest::newRow("unknown user") << QStringLiteral("nobody") << QByteArray("s3cret") << false;
    QTest::newRow("none") << QString() << QByteArray() << false;
}

void tst_LinkMqttClient::credentials()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);
    MosquittoBroker broker;
    QVERIFY(broker.writePasswordFile(QStringLiteral("passwords"), QStringLiteral("studio"),
                                     QStringLiteral("s3cret")));
    QVERIFY2(broker.start({ QStringLiteral("allow_anonymous false"),
                            QStringLiteral("password_file ") + broker.filePath("passwords") },
                          { QStringLiteral("-u"), QStringLiteral("studio"), QStringLiteral("-P"),
                            QStringLiteral("s3cret") }),
             "the broker did not start");

    MqttClient client;
    MqttClient::Options options = optionsFor(broker.port());
    options.username = user;
    options.password = password;
    client.setOptions(options);
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy refused(&client, &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    if (accepted) {
        QVERIFY(connected.wait(5000));
        QVERIFY(refused.isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 2, 10000);
    QVERIFY(connected.isEmpty());
    QCOMPARE(refused.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Refused);
    QVERIFY2(refused.first().at(1).toString().contains(QStringLiteral("not authorised")),
             qPrintable(refused.first().at(1).toString()));
    QCOMPARE(delays(retries).mid(0, 2), (QList<int> { 500, 1000 }));
}

void tst_LinkMqttClient::tls_data()
{
    QTest::addColumn<bool>("rightCa");
    QTest::newRow("broker's CA") << true;
    QTest::newRow("other CA") << false;
}

void tst_LinkMqttClient::tls()
{
    QFETCH(bool, rightCa);
    MosquittoBroker broker;
    QVERIFY(broker.writeCertificate(QStringLiteral("broker.crt"), QStringLiteral("broker.key")));
    QVERIFY(broker.writeCertificate(QStringLiteral("other.crt"), QStringLiteral("other.key")));
    QVERIFY2(broker.start({ QStringLiteral("cafile ") + broker.filePath("broker.crt"),
                            QStringLiteral("certfile ") + broker.filePath("broker.crt"),
                            QStringLiteral("keyfile ") + broker.filePath("broker.key") },
                          { QStringLiteral("--cafile"), broker.filePath("broker.crt") }),
             "the broker did not start");

    MqttClient client;
    MqttClient::Options options = optionsFor(broker.port());
    options.caFile = broker.filePath(rightCa ? "broker.crt" : "other.crt");
    client.setOptions(options);
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy refused(&client, &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    QSignalSpy received(&client, &MqttClient::messageReceived);
    client.open();
    if (rightCa) {
        QVERIFY(connected.wait(5000));
        QVERIFY(client.subscribe(QStringLiteral("echo"), 1));
        QVERIFY(client.publish(QStringLiteral("echo"), "over TLS", 1, false));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().at(1).toByteArray(), QByteArray("over TLS"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 2, 10000);
    QVERIFY(connected.isEmpty());
    QCOMPARE(refused.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Tls);
    QVERIFY2(refused.first().at(1).toString().contains(QStringLiteral("certificate verify failed")),
             qPrintable(refused.first().at(1).toString()));
}

void tst_LinkMqttClient::caFileNoRegularFile_data()
{
    QTest::addColumn<QString>("kind"); // empty: a regular file one byte over the limit
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file (a FIFO)";
    QTest::newRow("/dev/zero") << "zero"
                               << "not a regular file (a character device)";
    QTest::newRow("socket") << "socket"
                            << "not a regular file (a socket)";
    QTest::newRow("folder") << "folder"
                            << "not a regular file (a folder)";
    QTest::newRow("too large") << ""
                               << "too large (4.1 MiB, at most 4 MiB)";
}

// A CA file that is no regular file is not handed to the library, which would open it on the
// event loop's thread (and wait on a FIFO for good): each attempt is refused as a TLS failure with
// the reason, and tried again, since the file may be put right.
void tst_LinkMqttClient::caFileNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    NonRegularFiles files;
    QVERIFY(files.make());
    QTemporaryDir dir;
    QString caFile = files.path(kind);
    if (kind.isEmpty()) {
        caFile = dir.filePath(QStringLiteral("large.crt"));
        QFile file(caFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MqttClient::maxCaFileBytes + 1));
    }

    MqttClient client;
    MqttClient::Options options = optionsFor(1);
    options.caFile = caFile;
    client.setOptions(options);
    QSignalSpy refused(&client, &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 2, 10000);
    QCOMPARE(refused.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Tls);
    QCOMPARE(refused.first().at(1).toString(),
             QStringLiteral("cannot use the CA file %1: %2").arg(caFile, reason));
    QCOMPARE(files.fifoOpens(), 0);

    QSignalSpy closed(&client, &MqttClient::closed);
    client.close();
    QVERIFY(closed.wait(2000));
}

void tst_LinkMqttClient::libraryNotLoaded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such file") << QStringLiteral("vy-no-mqtt-client") << 1
                                  << QStringLiteral("libvy-no-mqtt-client.so.1")
                                  << QStringLiteral("No such file");
    QTest::newRow("another library")
        << QStringLiteral("Qt5Core") << 5 << QStringLiteral("libQt5Core.so.5")
        << QStringLiteral("mosquitto_lib_init");
}

void tst_LinkMqttClient::libraryNotLoaded()
{
    QFETCH(QString, name);
    QFETCH(int, version);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const MosquittoLibrary library(name, version);
    QVERIFY(!library.isLoaded());

    // The attempt is refused with the library's file and the loader's reason, and no other
    // follows: the library would not load any better.
    MqttClient client(library);
    client.setOptions(optionsFor(1883));
    QSignalSpy refused(&client, &MqttClient::connectionRefused);
    QSignalSpy retries(&client, &MqttClient::retryScheduled);
    client.open();
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).value<MqttClient::Failure>(), MqttClient::Failure::Other);
    const QString text = refused.first().at(1).toString();
    QVERIFY2(text.startsWith(
                 QStringLiteral("the MQTT client library %1 could not be loaded: ").arg(file)),
             qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY(retries.isEmpty());
    QVERIFY(!client.publish(QStringLiteral("t"), "p", 0, false));

    QSignalSpy closed(&client, &MqttClient::closed);
    client.close();
    QVERIFY(closed.wait(2000));
}

QTEST_GUILESS_MAIN(tst_LinkMqttClient)
#include "tst_linkmqttclient.moc"
