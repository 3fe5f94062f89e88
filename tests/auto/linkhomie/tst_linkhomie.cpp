#include <QtTest>

#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QSignalSpy>

#include <limits>
#include <memory>

#include "componentbase.h"
#include "fakemqttbroker.h"
#include "globalconsole.h"
#include "homielink.h"
#include "linksettings.h"
#include "messagecapture.h"
#include "mosquittobroker.h"
#include "mqtttestclient.h"
#include "ptypair.h"
#include "pulseserver.h"
#include "setup.h"
#include "testmain.h"
#include "valueencoding.h"
#include "vyperiphery.h"
#include "xdotool.h"

// The module as a Homie device on a real broker, on a private X server and audio server: what a
// controller sees after the connection, what its /set commands do, events, the broker going away
// and coming back (also quickly, again and again), a broker that sends garbage, a second process
// with the same device id, a value over the broker's limit, access control, bridged brokers and
// instances made from the broker.
class tst_LinkHomie : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void retainedSetAfterConnect();
    void setWrites_data();
    void setWrites();
    void setRefused_data();
    void setRefused();
    void mouseThroughTheBroker();
    void serialMessageReachesFarEnd();
    void keyPressIsAnEvent();
    void brokerRestart();
    void quickBrokerRestarts();
    void brokerSendingGarbage();
    void valueWithoutText();
    void valueOverMaxPayload();
    void logLines();
    void sameDeviceIdTwice();
    void brokerAccess_data();
    void brokerAccess();
    void bridgedBrokers();
    void remoteInstances_data();
    void remoteInstances();
    void remoteBurstIsBounded();
    void refusalFloodIsCounted();

private:
    PulseServer m_pulse;
};

namespace {

const QString base = QStringLiteral("homie/5/test-pc/");
const QByteArray zero(1, '\0');

// One instance of each type, with settings whose values the tests know.
const char everyType[] = R"({
  "module": "vyPeriphery", "version": 2,
  "instances": [
    {"type": "Mouse", "name": "Pointer"},
    {"type": "ToneGenerator", "name": "Tone 1",
     "settings": {"volume": 30, "freq": 660.5, "duration": 200, "delay": 0}},
    {"type": "Beeper", "name": "Beep", "settings": {"freq": 880}},
    {"type": "AudioPlayer", "name": "Player", "settings": {"playOnPathChange": false}},
    {"type": "ComPortIO", "name": "Line", "settings": {"comport": "COM1", "baudrate": "Baud115200"}},
    {"type": "HttpGetRequest", "name": "Web"},
    {"type": "Keyboard", "name": "Keys"},
    {"type": "KeyboardArrows", "name": "Arrows", "settings": {"AcceptWASD": true}},
    {"type": "HttpRequest", "name": "Fetch", "settings": {"method": "PUT", "timeout": 5000}}
  ]})";

// What a new subscriber gets from the broker: every retained message under the device.
QMap<QString, QByteArray> retainedSet(quint16 port)
{
    MqttTestClient subscriber;
    QMap<QString, QByteArray> out;
    if (!subscriber.connectToBroker(port) || !subscriber.subscribe(base + QStringLiteral("#"))
        || !subscriber.sync())
        return out;
    for (const MqttTestClient::Message &m : subscriber.messages()) {
        if (m.retained)
            out.insert(m.topic.mid(base.size()), m.payload);
    }
    return out;
}

// A module with a setup loaded, and the link on it; the link goes before the module.
struct Rig
{
    std::unique_ptr<vyPeriphery> module;
    std::unique_ptr<HomieLink> link;
    quint16 port = 0;

    bool load(const QByteArray &setup)
    {
        module = std::make_unique<vyPeriphery>();
        Setup s(*module);
        return s.loadJson(setup) && s.problems().isEmpty();
    }
    void makeLink(quint16 brokerPort, QJsonObject section = QJsonObject())
    {
        port = brokerPort;
        section.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        section.insert(QStringLiteral("port"), port);
        if (!section.contains(QStringLiteral("device")))
            section.insert(QStringLiteral("device"), QStringLiteral("test-pc"));
        section.insert(QStringLiteral("name"), QStringLiteral("Test PC"));
        QStringList problems;
        link = std::make_unique<HomieLink>(*module,
                                           LinkSettings::fromJson(section, *module, &problems));
        for (const QString &p : problems)
            qWarning("%s", qPrintable(p));
    }
    // Ready at the link, then at the broker: the link is ready once it has sent "ready", and the
    // broker holds it a moment later. A controller that subscribed in between would get the rest
    // of the announcement as fresh messages, after it had taken stock of what was there.
    bool startReady()
    {
        link->start();
        QSignalSpy ready(link.get(), &HomieLink::stateChanged);
        for (int i = 0; i < 200 && link->state() != HomieLink::State::Ready; ++i)
            ready.wait(100);
        return link->state() == HomieLink::State::Ready
            && QTest::qWaitFor([this] { return retainedSet(port).value("$state") == "ready"; },
                               10000);
    }
    ~Rig()
    {
        link.reset();
        module.reset();
    }
};

QJsonObject property(const char *name, const char *datatype, const char *role, const char *type,
                     bool settable, bool retained, QJsonObject extension = QJsonObject(),
                     const QString &format = QString())
{
    QJsonObject p { { "name", name }, { "datatype", datatype } };
    if (!format.isEmpty())
        p.insert("format", format);
    if (settable)
        p.insert("settable", true);
    if (!retained)
        p.insert("retained", false);
    extension.insert("role", role);
    extension.insert("type", type);
    p.insert("local.vyperiphery", extension);
    return p;
}

QJsonObject choice(const char *name, const QString &choices, const char *defaultName)
{
    return property(name, "enum", "setting", "int", true, true, { { "default", defaultName } },
                    choices);
}

// The description of the setup with one instance of each type, written out by hand from the
// component tables.
QJsonObject expectedNodes()
{
    QJsonArray ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append(info.portName());
    const QString portChoice = QString::fromUtf8(
        QJsonDocument(QJsonObject { { "specialType", "StringList" }, { "stringList", ports } })
            .toJson(QJsonDocument::Compact));
    const QJsonObject tone {
        { "volume", property("volume", "float", "setting", "float", true, true) },
        { "freq", property("freq", "float", "setting", "float", true, true) },
        { "duration", property("duration", "integer", "setting", "int", true, true) },
        { "trigger", property("trigger", "boolean", "input", "bool", true, false) }
    };
    QJsonObject toneGenerator = tone;
    toneGenerator.insert("delay", property("delay", "integer", "setting", "int", true, true));
    const QJsonObject polled { { "integer", 10 }, { "readIntervalMs", 10 } };
    const QJsonObject arrow { { "integer", 0 } };
    return QJsonObject {
        { "pointer",
          QJsonObject {
              { "name", "Pointer" },
              { "type", "Mouse" },
              { "properties",
                QJsonObject {
                    { "x", property("x", "float", "output", "float", false, true, polled) },
                    { "y", property("y", "float", "output", "float", false, true, polled) },
                    { "input-x", property("input_x", "float", "input", "float", true, false) },
                    { "input-y", property("input_y", "float", "input", "float", true, false) },
                } } } },
        { "tone-1",
          QJsonObject { { "name", "Tone 1" },
                        { "type", "ToneGenerator" },
                        { "properties", toneGenerator } } },
        { "beep",
          QJsonObject { { "name", "Beep" }, { "type", "Beeper" }, { "properties", tone } } },
        { "player",
          QJsonObject { { "name", "Player" },
                        { "type", "AudioPlayer" },
                        { "properties",
                          QJsonObject {
                              { "play", property("play", "boolean", "input", "bool", true, false) },
                              { "path",
                                property("path", "string", "input", "QString", true, false,
                                         { { "integer", 0 } }) },
                              { "audiobytes",
                                property("audiobytes", "string", "input", "QByteArray", true, false,
                                         { { "encoding", "base64" } }) },
                              { "volume",
                                property("volume", "float", "output", "double", false, true,
                                         { { "default", "0" }, { "integer", 0 } }) },
                              { "pathaudio",
                                property("pathAudio", "string", "setting", "QString", true, true,
                                         { { "specialType",
                                             "{\"specialType\":\"PickFile:*.wav;*.mp3\"}" } }) },
                              { "playonpathchange",
                                property("playOnPathChange", "boolean", "setting", "bool", true,
                                         true, { { "default", "true" } }) },
                          } } } },
        { "line",
          QJsonObject {
              { "name", "Line" },
              { "type", "ComPortIO" },
              { "properties",
                QJsonObject {
                    { "comport",
                      property("comport", "string", "setting", "QString", true, true,
                               { { "specialType", portChoice } }) },
                    { "baudrate",
                      choice("baudrate",
                             "Baud1200,Baud2400,Baud4800,Baud9600,Baud19200,Baud38400,"
                             "Baud57600,Baud115200,UnknownBaud",
                             "Baud9600") },
                    { "databits",
                      choice("databits", "Data5,Data6,Data7,Data8,UnknownDataBits", "Data8") },
                    { "stopbits",
                      choice("stopbits", "OneStop,OneAndHalfStop,TwoStop,UnknownStopBits",
                             "OneStop") },
                    { "paritybits",
                      choice("paritybits",
                             "NoParity,EvenParity,OddParity,SpaceParity,MarkParity,"
                             "UnknownParity",
                             "NoParity") },
                    { "flowcontrol",
                      choice("flowcontrol",
                             "NoFlowControl,HardwareControl,SoftwareControl,"
                             "UnknownFlowControl",
                             "NoFlowControl") },
                    { "ba-message",
                      property("ba_message", "string", "input", "QByteArray", true, false,
                               { { "encoding", "base64" } }) },
                    { "str-message",
                      property("str_message", "string", "input", "QString", true, false) },
                } } } },
        { "web",
          QJsonObject { { "name", "Web" },
                        { "type", "HttpGetRequest" },
                        { "properties",
                          QJsonObject {
                              { "url", property("url", "string", "input", "QString", true, false) },
                              { "response",
                                property("response", "string", "output", "QString", false, true) },
                          } } } },
        { "fetch",
          QJsonObject {
              { "name", "Fetch" },
              { "type", "HttpRequest" },
              { "properties",
                QJsonObject {
                    { "trigger", property("trigger", "boolean", "input", "bool", true, false) },
                    { "url", property("url", "string", "input", "QString", true, false) },
                    { "requestbody",
                      property("requestBody", "string", "input", "QString", true, false) },
                    { "requestbodybytes",
                      property("requestBodyBytes", "string", "input", "QByteArray", true, false,
                               { { "encoding", "base64" } }) },
                    { "method", choice("method", "GET,POST,PUT,PATCH,DELETE,HEAD", "GET") },
                    { "requestheaders",
                      property("requestHeaders", "string", "setting", "QString", true, true) },
                    { "timeout",
                      property("timeout", "integer", "setting", "int", true, true,
                               { { "default", "30000" } }) },
                    { "followredirects",
                      property("followRedirects", "boolean", "setting", "bool", true, true,
                               { { "default", "true" } }) },
                    { "pollinterval",
                      property("pollInterval", "integer", "setting", "int", true, true,
                               { { "default", "0" } }) },
                    { "maxbody",
                      property("maxBody", "integer", "setting", "int", true, true,
                               { { "default", "10485760" } }, "0:536870912") },
                    { "allowinsecure",
                      property("allowInsecure", "boolean", "setting", "bool", true, true,
                               { { "default", "false" } }) },
                    { "status", property("status", "integer", "output", "int", false, true) },
                    { "body", property("body", "string", "output", "QString", false, true) },
                    { "bodybytes",
                      property("bodyBytes", "string", "output", "QByteArray", false, true,
                               { { "encoding", "base64" } }) },
                    { "headers", property("headers", "string", "output", "QString", false, true) },
                    { "error", property("error", "string", "output", "QString", false, true) },
                    { "busy", property("busy", "boolean", "output", "bool", false, true) },
                    { "elapsed", property("elapsed", "integer", "output", "int", false, true) },
                    { "stale", property("stale", "boolean", "output", "bool", false, true) },
                } } } },
        { "keys",
          QJsonObject { { "name", "Keys" },
                        { "type", "Keyboard" },
                        { "properties",
                          QJsonObject {
                              { "key",
                                property("key", "integer", "output", "int", false, false,
                                         { { "integer", 0 } }) },
                              { "keytext",
                                property("keyText", "string", "output", "QString", false, false,
                                         { { "integer", 0 } }) },
                          } } } },
        { "arrows",
          QJsonObject {
              { "name", "Arrows" },
              { "type", "KeyboardArrows" },
              { "properties",
                QJsonObject {
                    { "up", property("Up", "boolean", "output", "bool", false, true, arrow) },
                    { "down", property("Down", "boolean", "output", "bool", false, true, arrow) },
                    { "left", property("Left", "boolean", "output", "bool", false, true, arrow) },
                    { "right", property("Right", "boolean", "output", "bool", false, true, arrow) },
                    { "stop", property("Stop", "boolean", "output", "bool", false, true, arrow) },
                    { "acceptwasd",
                      property("AcceptWASD", "boolean", "setting", "bool", true, true) },
                } } } },
    };
}

QByteArray floatBytes(float value)
{
    QByteArray out;
    ValueEncoding::append(out, value);
    return out;
}

float floatOf(ObjectBase *object)
{
    return ValueEncoding::decode(object->typeCode, object->peekValue()).toFloat();
}

} // namespace

void tst_LinkHomie::initTestCase()
{
    qRegisterMetaType<HomieLink::State>();
    QVERIFY2(m_pulse.start(), "the audio server did not start");
}

void tst_LinkHomie::retainedSetAfterConnect()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    QCursor::setPos(100, 200);
    QTRY_COMPARE(Xdotool::pointer(), QPoint(100, 200));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    // startReady() waited until the broker holds "ready", and with it everything sent before.
    const QMap<QString, QByteArray> retained = retainedSet(broker.port());
    QMap<QString, QByteArray> values = retained;
    values.remove(QStringLiteral("$description"));
    const QMap<QString, QByteArray> expected {
        { "$state", "ready" },
        { "pointer/x", "100" },
        { "pointer/y", "200" },
        { "tone-1/volume", "30" },
        { "tone-1/freq", "660.5" },
        { "tone-1/duration", "200" },
        { "tone-1/delay", "0" },
        { "beep/volume", "50" },
        { "beep/freq", "880" },
        { "beep/duration", "0" },
        { "player/volume", "0" },
        { "player/pathaudio", zero },
        { "player/playonpathchange", "false" },
        { "line/comport", "COM1" },
        { "line/baudrate", "Baud115200" },
        { "line/databits", "Data8" },
        { "line/stopbits", "OneStop" },
        { "line/paritybits", "NoParity" },
        { "line/flowcontrol", "NoFlowControl" },
        { "web/response", zero },
        { "fetch/method", "PUT" },
        { "fetch/requestheaders", zero },
        { "fetch/timeout", "5000" },
        { "fetch/followredirects", "true" },
        { "fetch/pollinterval", "0" },
        { "fetch/maxbody", "10485760" },
        { "fetch/allowinsecure", "false" },
        { "fetch/status", "0" },
        { "fetch/body", zero },
        { "fetch/bodybytes", zero },
        { "fetch/headers", zero },
        { "fetch/error", zero },
        { "fetch/busy", "false" },
        { "fetch/elapsed", "0" },
        { "fetch/stale", "false" },
        { "arrows/up", "false" },
        { "arrows/down", "false" },
        { "arrows/left", "false" },
        { "arrows/right", "false" },
        { "arrows/stop", "false" },
        { "arrows/acceptwasd", "true" },
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (values.value(it.key()) != it.value())
            qWarning("%s: %s, expected %s", qPrintable(it.key()),
                     values.value(it.key(), "(none)").constData(), it.value().constData());
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!expected.contains(it.key()))
            qWarning("%s: %s, not expected", qPrintable(it.key()), it.value().constData());
    }
    QCOMPARE(values, expected);

    const QJsonDocument doc
        = QJsonDocument::fromJson(retained.value(QStringLiteral("$description")));
    QVERIFY(doc.isObject());
    const QJsonObject description = doc.object();
    QCOMPARE(description.value("homie").toString(), QStringLiteral("5.0"));
    QCOMPARE(description.value("name").toString(), QStringLiteral("Test PC"));
    QCOMPARE(qint64(description.value("version").toDouble()), rig.link->descriptionVersion());
    QVERIFY(rig.link->descriptionVersion() > 0);
    QCOMPARE(description.keys(), (QStringList { "homie", "name", "nodes", "version" }));
    const QJsonObject nodes = description.value("nodes").toObject();
    const QJsonObject want = expectedNodes();
    QCOMPARE(nodes.keys(), want.keys());
    for (const QString &node : want.keys()) {
        const QJsonObject got = nodes.value(node).toObject();
        const QJsonObject exp = want.value(node).toObject();
        QCOMPARE(got.value("name"), exp.value("name"));
        QCOMPARE(got.value("type"), exp.value("type"));
        const QJsonObject gotProperties = got.value("properties").toObject();
        const QJsonObject expProperties = exp.value("properties").toObject();
        QCOMPARE(gotProperties.keys(), expProperties.keys());
        for (const QString &p : expProperties.keys()) {
            const QJsonObject g = gotProperties.value(p).toObject();
            const QJsonObject e = expProperties.value(p).toObject();
            if (g != e)
                qWarning().noquote()
                    << node << p << QJsonDocument(g).toJson(QJsonDocument::Compact) << "expected"
                    << QJsonDocument(e).toJson(QJsonDocument::Compact);
            QCOMPARE(g, e);
        }
    }
}

void tst_LinkHomie::setWrites_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("retained");

    QTest::newRow("float setting") << "tone-1/freq" << QByteArray("523.25") << "Tone 1"
                                   << "freq" << floatBytes(523.25f) << true;
    QTest::newRow("int setting") << "tone-1/duration" << QByteArray("-150") << "Tone 1"
                                 << "duration" << QByteArray::fromHex("6affffff") << true;
    QTest::newRow("choice by name") << "line/baudrate" << QByteArray("Baud57600") << "Line"
                                    << "baudrate" << QByteArray::fromHex("06000000") << true;
    QTest::newRow("choice of a type beyond the eight")
        << "fetch/method" << QByteArray("PATCH") << "Fetch"
        << "method" << QByteArray::fromHex("03000000") << true;
    QTest::newRow("bool setting") << "arrows/acceptwasd" << QByteArray("false") << "Arrows"
                                  << "AcceptWASD" << QByteArray::fromHex("00") << true;
    QTest::newRow("empty text setting") << "line/comport" << zero << "Line"
                                        << "comport" << QByteArray() << true;
    QTest::newRow("bool input") << "tone-1/trigger" << QByteArray("true") << "Tone 1"
                                << "trigger" << QByteArray::fromHex("01") << false;
    QTest::newRow("bytes input") << "player/audiobytes" << QByteArray("AAH/") << "Player"
                                 << "audiobytes" << QByteArray::fromHex("0001ff") << false;
}

void tst_LinkHomie::setWrites()
{
    QFETCH(QString, property);
    QFETCH(QByteArray, payload);
    QFETCH(QString, instance);
    QFETCH(QString, object);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, retained);

    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());
    ObjectBase *target = rig.module->instance(instance)->object(object);
    QVERIFY(target);
    QVERIFY(target->peekValue() != bytes);

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + property));
    QVERIFY(controller.sync());
    controller.clear();
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    QVERIFY(controller.publish(base + property + QStringLiteral("/set"), payload));
    // The value topic answers with the value now held, in its text form.
    QVERIFY(controller.waitFor(base + property));
    QCOMPARE(target->peekValue(), bytes);
    QCOMPARE(controller.last(base + property), payload);
    QCOMPARE(controller.count(base + property), 1);
    QVERIFY(refused.isEmpty());
    QCOMPARE(rig.link->counters().received, quint64(1));
    QCOMPARE(rig.link->counters().refused, quint64(0));

    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    QCOMPARE(kept.contains(property), retained);
    if (retained)
        QCOMPARE(kept.value(property), payload);
}

void tst_LinkHomie::setRefused_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("why");

    QTest::newRow("float from words") << "tone-1/freq/set" << QByteArray("loud") << "Tone 1"
                                      << "freq"
                                      << "is no float";
    QTest::newRow("float NaN") << "tone-1/freq/set" << QByteArray("nan") << "Tone 1"
                               << "freq"
                               << "is no float";
    QTest::newRow("int with fraction") << "tone-1/duration/set" << QByteArray("1.5") << "Tone 1"
                                       << "duration"
                                       << "is no int";
    QTest::newRow("choice in wrong case")
        << "line/baudrate/set" << QByteArray("baud57600") << "Line"
        << "baudrate"
        << "is none of";
    QTest::newRow("choice by index") << "line/baudrate/set" << QByteArray("6") << "Line"
                                     << "baudrate"
                                     << "is none of";
    QTest::newRow("bool in capitals") << "arrows/acceptwasd/set" << QByteArray("TRUE") << "Arrows"
                                      << "AcceptWASD"
                                      << "is neither true nor false";
    QTest::newRow("state output") << "arrows/up/set" << QByteArray("true") << "Arrows"
                                  << "Up"
                                  << "Arrows.Up is an output and cannot be set";
    QTest::newRow("event output") << "keys/key/set" << QByteArray("65") << "Keys"
                                  << "key"
                                  << "Keys.key is an output and cannot be set";
    QTest::newRow("no such node") << "nobody/x/set" << QByteArray("1") << ""
                                  << ""
                                  << "there is no node \"nobody\"";
    QTest::newRow("no such property") << "tone-1/pitch/set" << QByteArray("1") << ""
                                      << ""
                                      << "node \"tone-1\" has no property \"pitch\"";
    QTest::newRow("empty payload") << "pointer/input-x/set" << QByteArray() << "Pointer"
                                   << "input_x"
                                   << "carries no value";
    QTest::newRow("text not UTF-8") << "line/str-message/set" << QByteArray("caf\xe9") << "Line"
                                    << "str_message"
                                    << "not UTF-8";
    QTest::newRow("bytes not base64") << "line/ba-message/set" << QByteArray("**") << "Line"
                                      << "ba_message"
                                      << "base64";
}

void tst_LinkHomie::setRefused()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, instance);
    QFETCH(QString, object);
    QFETCH(QString, why);

    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());
    ObjectBase *target
        = instance.isEmpty() ? nullptr : rig.module->instance(instance)->object(object);
    const QByteArray before = target ? target->peekValue() : QByteArray();

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QVERIFY(controller.sync());
    controller.clear();
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    QVERIFY(controller.publish(base + topic, payload));
    QVERIFY(refused.wait(5000));
    QCOMPARE(refused.first().at(0).toString(), base + topic);
    QVERIFY2(refused.first().at(1).toString().contains(why),
             qPrintable(refused.first().at(1).toString()));
    QCOMPARE(rig.link->counters().refused, quint64(1));
    QCOMPARE(rig.link->counters().received, quint64(1));

    // The refusal is on $log/warn, not retained, and nothing else went out.
    QVERIFY(controller.waitFor(base + QStringLiteral("$log/warn")));
    QVERIFY(controller.sync());
    const QList<MqttTestClient::Message> messages = controller.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).topic, base + topic);
    QCOMPARE(messages.at(1).topic, base + QStringLiteral("$log/warn"));
    QVERIFY(!messages.at(1).retained);
    QVERIFY(QString::fromUtf8(messages.at(1).payload).contains(base + topic));
    QVERIFY(QString::fromUtf8(messages.at(1).payload).contains(why));
    if (target)
        QCOMPARE(target->peekValue(), before);
    QVERIFY(!retainedSet(broker.port()).contains(QStringLiteral("$log/warn")));
}

void tst_LinkHomie::mouseThroughTheBroker()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    QCursor::setPos(10, 20);
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("pointer/+")));
    QVERIFY(controller.sync());
    controller.clear();

    // A set moves the cursor; the input echoes what it took, and the polled output follows.
    QVERIFY(controller.publish(base + QStringLiteral("pointer/input-x/set"), "300.75"));
    QTRY_COMPARE(Xdotool::pointer().x(), 300);
    QVERIFY(controller.waitForPayload(base + QStringLiteral("pointer/input-x"), "300.75"));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("pointer/x"), "300"));
    QCOMPARE(Xdotool::pointer().y(), 20);

    // Moved on the desktop: the outputs read every 10 ms see it and send what changed.
    controller.clear();
    QVERIFY(Xdotool::run({ "mousemove", "640", "480" }));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("pointer/x"), "640"));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("pointer/y"), "480"));
    QVERIFY(controller.sync());
    // Unchanged reads send nothing.
    QCOMPARE(controller.count(base + QStringLiteral("pointer/x")), 1);
    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    QCOMPARE(kept.value(QStringLiteral("pointer/x")), QByteArray("640"));
    QCOMPARE(kept.value(QStringLiteral("pointer/y")), QByteArray("480"));
    QVERIFY(!kept.contains(QStringLiteral("pointer/input-x")));
}

void tst_LinkHomie::serialMessageReachesFarEnd()
{
    PtyPair pty;
    QVERIFY2(pty.start(), "socat did not start");
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    const QByteArray setup = QByteArray(R"({"version": 2, "instances": [
        {"type": "ComPortIO", "name": "Line", "settings": {"comport": ")")
        + pty.nearPath().toUtf8() + R"("}}]})";
    QVERIFY(rig.load(setup));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    // Refused first: nothing of it may reach the line.
    QVERIFY(controller.publish(base + QStringLiteral("line/ba-message/set"), "not base64"));
    QVERIFY(refused.wait(5000));
    QVERIFY(controller.publish(base + QStringLiteral("line/str-message/set"), "h\xc3\xa9llo\r\n"));
    QCOMPARE(pty.readFar(8), QByteArray("h\xc3\xa9llo\r\n"));
    QVERIFY(controller.publish(base + QStringLiteral("line/ba-message/set"), "AAH/Cg=="));
    QCOMPARE(pty.readFar(4), QByteArray::fromHex("0001ff0a"));
    QCOMPARE(refused.size(), 1);
}

void tst_LinkHomie::keyPressIsAnEvent()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("keys/#")));
    QVERIFY(controller.subscribe(base + QStringLiteral("$log/info")));
    QVERIFY(controller.sync());
    controller.clear();

    QVERIFY(Xdotool::run({ "key", "a", "a" }));
    QTRY_COMPARE(controller.count(base + QStringLiteral("keys/key")), 2);
    QTRY_COMPARE(controller.count(base + QStringLiteral("keys/keytext")), 2);
    QCOMPARE(controller.last(base + QStringLiteral("keys/key")), QByteArray("65"));
    QCOMPARE(controller.last(base + QStringLiteral("keys/keytext")), QByteArray("a"));
    // The component's log line goes to $log/info.
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$log/info"), "Keys: a"));

    // Events are not kept: a controller that comes later sees none of them.
    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    QVERIFY(!kept.contains(QStringLiteral("keys/key")));
    QVERIFY(!kept.contains(QStringLiteral("keys/keytext")));
    QVERIFY(kept.contains(QStringLiteral("arrows/up")));
}

void tst_LinkHomie::brokerRestart()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());
    // The retained topics before the outage, once the broker holds the ready state.
    QMap<QString, QByteArray> before;
    QTRY_VERIFY((before = retainedSet(broker.port())).value("$state") == "ready");

    broker.kill();
    QTRY_COMPARE(rig.link->state(), HomieLink::State::Unreachable);
    QVERIFY(rig.link->stateText().contains(QStringLiteral("127.0.0.1")));

    // While the broker is away: a setting changes (a host write), and keys are pressed.
    ObjectBase *freq
        = rig.module->instance(QStringLiteral("Tone 1"))->object(QStringLiteral("freq"));
    freq->setMetaValue(floatBytes(700.0f), ObjectBase::Value);
    QSignalSpy keyEvents(rig.module->instance(QStringLiteral("Keys")), &ComponentBase::published);
    QVERIFY(Xdotool::run({ "key", "b" }));
    QTRY_COMPARE(keyEvents.size(), 2);
    QCOMPARE(rig.link->counters().dropped, quint64(2));

    QVERIFY(broker.restart());
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), HomieLink::State::Ready, 20000);
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready"));
    QVERIFY(controller.sync());
    QCOMPARE(controller.last(base + QStringLiteral("tone-1/freq")), QByteArray("700"));
    // Nothing of the keys pressed during the outage arrives.
    QCOMPARE(controller.count(base + QStringLiteral("keys/key")), 0);
    QCOMPARE(controller.count(base + QStringLiteral("keys/keytext")), 0);

    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    QCOMPARE(kept.value(QStringLiteral("$state")), QByteArray("ready"));
    QCOMPARE(kept.value(QStringLiteral("tone-1/freq")), QByteArray("700"));
    QCOMPARE(kept.value(QStringLiteral("beep/freq")), QByteArray("880"));
    QCOMPARE(kept.value(QStringLiteral("line/baudrate")), QByteArray("Baud115200"));
    QVERIFY(kept.contains(QStringLiteral("$description")));
    // The same retained topics as before the outage.
    QCOMPARE(kept.keys(), before.keys());
}

void tst_LinkHomie::quickBrokerRestarts()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Beeper", "name": "B"}]})"));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());
    QSignalSpy states(rig.link.get(), &HomieLink::stateChanged);
    // Each time the broker is back before the link's first retry and goes again soon after the
    // link's connection: a run of quick drops, but with nobody else's description there.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(broker.restart());
        QTRY_COMPARE(rig.link->state(), HomieLink::State::Unreachable);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), HomieLink::State::Ready, 20000);
    }
    QTRY_COMPARE(retainedSet(broker.port()).value(QStringLiteral("$state")), QByteArray("ready"));
    for (const QList<QVariant> &change : qAsConst(states))
        QVERIFY2(change.at(0).value<HomieLink::State>() != HomieLink::State::Conflict,
                 qPrintable(change.at(1).toString()));
}

void tst_LinkHomie::brokerSendingGarbage()
{
    // A broker that accepts every connection and then sends what no client can read: the link
    // takes no other client for the cause and goes on trying, less and less often.
    FakeMqttBroker broker(FakeMqttBroker::Behaviour::Malformed);
    QVERIFY(broker.start());
    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Beeper", "name": "B"}]})"));
    rig.makeLink(broker.port());
    QSignalSpy retries(rig.link.get(), &HomieLink::retryScheduled);
    rig.link->start();
    QTRY_VERIFY_WITH_TIMEOUT(broker.connections() >= 5, 20000);
    // Each connection is accepted (the link is ready for a moment) before the garbage comes.
    QTRY_COMPARE(rig.link->state(), HomieLink::State::Unreachable);
    QVERIFY2(rig.link->stateText().contains(QStringLiteral("protocol error")),
             qPrintable(rig.link->stateText()));
    QVERIFY(retries.size() >= 4);
    QList<int> delays;
    for (int i = 0; i < 4; ++i)
        delays << retries.at(i).at(0).toInt();
    QCOMPARE(delays, (QList<int> { 500, 1000, 2000, 4000 }));
}

void tst_LinkHomie::valueWithoutText()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    ObjectBase *freq
        = rig.module->instance(QStringLiteral("Tone 1"))->object(QStringLiteral("freq"));
    freq->setMetaValue(floatBytes(std::numeric_limits<float>::quiet_NaN()), ObjectBase::Value);
    QTRY_COMPARE(rig.link->counters().notSent, quint64(1));
    // Seen again and again by the sync, it still counts once.
    freq->setMetaValue(floatBytes(12.5f), ObjectBase::Value);
    QTRY_COMPARE(retainedSet(broker.port()).value(QStringLiteral("tone-1/freq")),
                 QByteArray("12.5"));
    QCOMPARE(rig.link->counters().notSent, quint64(1));
    QVERIFY(std::isfinite(floatOf(freq)));
}

void tst_LinkHomie::valueOverMaxPayload()
{
    // The broker drops larger messages and still acknowledges them: the link is told its limit.
    MosquittoBroker broker;
    QVERIFY2(broker.start({ QStringLiteral("message_size_limit 65535") }),
             "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port(), { { "maxPayload", 65535 } });
    QVERIFY(rig.startReady());
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QVERIFY(controller.sync());
    controller.clear();
    const QString topic = base + QStringLiteral("fetch/requestheaders");
    ObjectBase *headers
        = rig.module->instance(QStringLiteral("Fetch"))->object(QStringLiteral("requestHeaders"));

    headers->setMetaValue(QByteArray(65535, 'h'), ObjectBase::Value);
    QVERIFY(controller.waitFor(topic));
    QCOMPARE(controller.last(topic).size(), 65535);

    MessageCapture console;
    controller.clear();
    headers->setMetaValue(QByteArray(65536, 'h'), ObjectBase::Value);
    const QByteArray line = "Fetch.requestHeaders not sent: its payload of 65536 bytes is over "
                            "the link's maxPayload of 65535 bytes";
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$log/warn"), line));
    QVERIFY(console.contains(QStringLiteral("link: ") + QString::fromUtf8(line)));
    // The broker no longer holds the value before, and the property is still described.
    QVERIFY(controller.waitForPayload(topic, QByteArray()));
    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    QVERIFY(!kept.contains(QStringLiteral("fetch/requestheaders")));
    const QJsonObject nodes = QJsonDocument::fromJson(kept.value(QStringLiteral("$description")))
                                  .object()
                                  .value("nodes")
                                  .toObject();
    QVERIFY(
        nodes.value("fetch").toObject().value("properties").toObject().contains("requestheaders"));
    QCOMPARE(rig.link->counters().notSent, quint64(1));
    // Said once, though the sync sees the value again and again.
    QVERIFY(controller.sync());
    QCOMPARE(console.count(QStringLiteral("Fetch.requestHeaders not sent")), 1);

    headers->setMetaValue(QByteArray("Accept: text/plain"), ObjectBase::Value);
    QVERIFY(controller.waitForPayload(topic, "Accept: text/plain"));
}

void tst_LinkHomie::logLines()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("$log/+")));
    GlobalConsole::writeLine(QStringLiteral("console says hello"), QDateTime::currentDateTime());
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$log/info"), "console says hello"));
}

void tst_LinkHomie::sameDeviceIdTwice()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig first;
    QVERIFY(first.load(everyType));
    first.makeLink(broker.port());
    QVERIFY(first.startReady());

    // A second process announcing the same device: the broker drops whichever was there.
    Rig second;
    QVERIFY(second.load(R"({"version": 2, "instances": [{"type": "Beeper", "name": "B"}]})"));
    second.makeLink(broker.port());
    MessageCapture console;
    QSignalSpy firstRetries(first.link.get(), &HomieLink::retryScheduled);
    QSignalSpy secondRetries(second.link.get(), &HomieLink::retryScheduled);
    second.link->start();
    // One of them gives way and says why; the other keeps the device.
    QTRY_VERIFY_WITH_TIMEOUT(first.link->state() == HomieLink::State::Conflict
                                 || second.link->state() == HomieLink::State::Conflict,
                             30000);
    HomieLink *gaveWay
        = first.link->state() == HomieLink::State::Conflict ? first.link.get() : second.link.get();
    HomieLink *kept = gaveWay == first.link.get() ? second.link.get() : first.link.get();
    QVERIFY2(
        gaveWay->stateText().contains(QStringLiteral("another client uses the device id test-pc")),
        qPrintable(gaveWay->stateText()));
    QTRY_COMPARE_WITH_TIMEOUT(kept->state(), HomieLink::State::Ready, 15000);
    // It stays that way for a while: the one that gave way waits long before it tries again,
    // and has said why on the console once.
    const QSignalSpy &retries = gaveWay == first.link.get() ? firstRetries : secondRetries;
    QVERIFY(!retries.isEmpty());
    QCOMPARE(retries.last().at(0).toInt(), HomieLink::conflictFirstRetryMs);
    QCOMPARE(console.count(QStringLiteral("link device id in use: another client uses the "
                                          "device id test-pc")),
             1);
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("$state")));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready"));
    QSignalSpy keptStates(kept, &HomieLink::stateChanged);
    QVERIFY(!keptStates.wait(3000));
    QCOMPARE(gaveWay->state(), HomieLink::State::Conflict);
}

void tst_LinkHomie::brokerAccess_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rightCa");
    QTest::addColumn<HomieLink::State>("state");
    QTest::addColumn<QString>("why");
    QTest::newRow("right password and CA") << "s3cret" << true << HomieLink::State::Ready << "";
    QTest::newRow("wrong password")
        << "guess" << true << HomieLink::State::RefusedCredentials << "not authorised";
    QTest::newRow("wrong CA") << "s3cret" << false << HomieLink::State::TlsFailed
                              << "certificate verify failed";
}

void tst_LinkHomie::brokerAccess()
{
    QFETCH(QString, password);
    QFETCH(bool, rightCa);
    QFETCH(HomieLink::State, state);
    QFETCH(QString, why);

    MosquittoBroker broker;
    QVERIFY(broker.writePasswordFile(QStringLiteral("passwords"), QStringLiteral("studio"),
                                     QStringLiteral("s3cret")));
    QVERIFY(broker.writeCertificate(QStringLiteral("broker.crt"), QStringLiteral("broker.key")));
    QVERIFY(broker.writeCertificate(QStringLiteral("other.crt"), QStringLiteral("other.key")));
    QVERIFY2(broker.start({ QStringLiteral("cafile ") + broker.filePath("broker.crt"),
                            QStringLiteral("certfile ") + broker.filePath("broker.crt"),
                            QStringLiteral("keyfile ") + broker.filePath("broker.key"),
                            QStringLiteral("allow_anonymous false"),
                            QStringLiteral("password_file ") + broker.filePath("passwords") },
                          { QStringLiteral("--cafile"), broker.filePath("broker.crt"),
                            QStringLiteral("-u"), QStringLiteral("studio"), QStringLiteral("-P"),
                            QStringLiteral("s3cret") }),
             "the broker did not start");
    QFile passwordFile(broker.filePath("link-password"));
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write(password.toUtf8() + "\n");
    passwordFile.close();

    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Beeper", "name": "B"}]})"));
    rig.makeLink(broker.port(),
                 { { "username", "studio" },
                   { "passwordFile", broker.filePath("link-password") },
                   { "caFile", broker.filePath(rightCa ? "broker.crt" : "other.crt") } });
    QSignalSpy retries(rig.link.get(), &HomieLink::retryScheduled);
    rig.link->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), state, 10000);
    if (state == HomieLink::State::Ready)
        return;
    QVERIFY2(rig.link->stateText().contains(why), qPrintable(rig.link->stateText()));
    // Tried again, with back-off, and still refused.
    QTRY_VERIFY_WITH_TIMEOUT(retries.size() >= 3, 15000);
    QCOMPARE(retries.at(1).at(0).toInt(), 2 * retries.at(0).at(0).toInt());
    QCOMPARE(retries.at(2).at(0).toInt(), 2 * retries.at(1).at(0).toInt());
    QCOMPARE(rig.link->state(), state);
}

void tst_LinkHomie::bridgedBrokers()
{
    MosquittoBroker central;
    QVERIFY2(central.start(), "the central broker did not start");
    MosquittoBroker local;
    QVERIFY2(local.start({ QStringLiteral("connection x"),
                           QStringLiteral("address 127.0.0.1:%1").arg(central.port()),
                           QStringLiteral("topic homie/5/# both 1") }),
             "the local broker did not start");

    Rig rig;
    QVERIFY(rig.load(everyType));
    rig.makeLink(local.port());
    QVERIFY(rig.startReady());

    // A controller on the central broker sees the device and drives it.
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(central.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QVERIFY(controller.waitFor(base + QStringLiteral("$description"), 15000));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready", 15000));
    QVERIFY(controller.publish(base + QStringLiteral("beep/freq/set"), "1234"));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("beep/freq"), "1234", 15000));
    ObjectBase *freq = rig.module->instance(QStringLiteral("Beep"))->object(QStringLiteral("freq"));
    QCOMPARE(floatOf(freq), 1234.0f);
}

void tst_LinkHomie::remoteInstances_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("refused by default") << false;
    QTest::newRow("allowed") << true;
}

void tst_LinkHomie::remoteInstances()
{
    QFETCH(bool, allowed);
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Keyboard", "name": "Keys"}]})"));
    QJsonObject section;
    if (allowed)
        section.insert(QStringLiteral("allowRemoteInstances"), true);
    rig.makeLink(broker.port(), section);
    QVERIFY(rig.startReady());
    const qint64 version = rig.link->descriptionVersion();

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QVERIFY(controller.sync());
    controller.clear();
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    QVERIFY(controller.publish(base + QStringLiteral("$instances/create/set"),
                               R"({"type": "Beeper", "name": "B1", "settings": {"freq": 880}})"));
    if (!allowed) {
        QVERIFY(refused.wait(5000));
        QVERIFY(refused.first().at(1).toString().contains(QStringLiteral("allowRemoteInstances")));
        QVERIFY(controller.waitFor(base + QStringLiteral("$log/warn")));
        QCOMPARE(rig.module->instances().size(), 1);
        QCOMPARE(rig.link->descriptionVersion(), version);
        return;
    }

    // Made, described again under a higher version, and back to ready.
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready"));
    ComponentBase *b1 = rig.module->instance(QStringLiteral("B1"));
    QVERIFY(b1);
    QCOMPARE(b1->typeName(), QStringLiteral("Beeper"));
    QCOMPARE(floatOf(b1->object(QStringLiteral("freq"))), 880.0f);
    QStringList sequence;
    for (const MqttTestClient::Message &m : controller.messages()) {
        if (m.topic == base + QStringLiteral("$state"))
            sequence << QString::fromUtf8(m.payload);
        else if (m.topic == base + QStringLiteral("$description"))
            sequence << QStringLiteral("description");
    }
    QCOMPARE(sequence, (QStringList { "init", "description", "ready" }));
    const QJsonObject description
        = QJsonDocument::fromJson(controller.last(base + QStringLiteral("$description"))).object();
    const qint64 created = qint64(description.value("version").toDouble());
    QVERIFY(created > version);
    QCOMPARE(description.value("nodes").toObject().keys(), (QStringList { "b1", "keys" }));
    QCOMPARE(retainedSet(broker.port()).value(QStringLiteral("b1/freq")), QByteArray("880"));

    // A name in use and an unknown type are refused.
    QVERIFY(controller.publish(base + QStringLiteral("$instances/create/set"),
                               R"({"type": "Beeper", "name": "B1"})"));
    QVERIFY(controller.publish(base + QStringLiteral("$instances/create/set"),
                               R"({"type": "Toaster", "name": "T"})"));
    QTRY_COMPARE(refused.size(), 2);
    QVERIFY(refused.at(0).at(1).toString().contains(QStringLiteral("in use")));
    QVERIFY(refused.at(1).at(1).toString().contains(QStringLiteral("Toaster")));

    controller.clear();
    QVERIFY(controller.publish(base + QStringLiteral("$instances/remove/set"), "B1"));
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready"));
    QVERIFY(!rig.module->instance(QStringLiteral("B1")));
    QVERIFY(rig.link->descriptionVersion() > created);
    const QMap<QString, QByteArray> kept = retainedSet(broker.port());
    // Its values are gone from the broker with it.
    QVERIFY(!kept.contains(QStringLiteral("b1/freq")));
    QCOMPARE(QJsonDocument::fromJson(kept.value(QStringLiteral("$description")))
                 .object()
                 .value("nodes")
                 .toObject()
                 .keys(),
             QStringList { "keys" });
}

// A controller that creates many instances at once: at most maxRemoteInstances are made, the
// rest refused; the burst is described a few times, not once per instance, and each description
// sends only the values of instances new to the broker.
void tst_LinkHomie::remoteBurstIsBounded()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Keyboard", "name": "Keys"}]})"));
    rig.makeLink(broker.port(), { { "allowRemoteInstances", true }, { "maxRemoteInstances", 30 } });
    QVERIFY(rig.startReady());

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("#")));
    QVERIFY(controller.sync());
    controller.clear();
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    for (int i = 1; i <= 40; ++i)
        QVERIFY(controller.publish(
            base + QStringLiteral("$instances/create/set"),
            QStringLiteral(R"({"type": "Beeper", "name": "B%1"})").arg(i).toUtf8()));
    QTRY_COMPARE(rig.link->counters().refused, quint64(10));
    QCOMPARE(rig.module->instances().size(), 31);
    QVERIFY(refused.last().at(1).toString().contains(QStringLiteral("maxRemoteInstances")));
    QVERIFY(controller.sync());
    QTRY_COMPARE(QJsonDocument::fromJson(controller.last(base + QStringLiteral("$description")))
                     .object()
                     .value("nodes")
                     .toObject()
                     .size(),
                 31);
    QVERIFY(controller.waitForPayload(base + QStringLiteral("$state"), "ready"));
    const int descriptions = controller.count(base + QStringLiteral("$description"));
    const int freqs = controller.count(base + QStringLiteral("b1/freq"));
    QVERIFY2(descriptions >= 1 && descriptions <= 10, qPrintable(QString::number(descriptions)));
    QCOMPARE(freqs, 1);

    // Removing one makes room for one more.
    QVERIFY(controller.publish(base + QStringLiteral("$instances/remove/set"), "B1"));
    QTRY_VERIFY(!rig.module->instance(QStringLiteral("B1")));
    QVERIFY(controller.publish(base + QStringLiteral("$instances/create/set"),
                               R"({"type": "Beeper", "name": "B41"})"));
    QTRY_VERIFY(rig.module->instance(QStringLiteral("B41")));
    QCOMPARE(rig.link->counters().refused, quint64(10));
}

// A controller that floods bad commands: each is refused and counted, and reported one by one
// only up to a few a second; the rest come as one line that counts them.
void tst_LinkHomie::refusalFloodIsCounted()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    Rig rig;
    QVERIFY(rig.load(R"({"version": 2, "instances": [{"type": "Keyboard", "name": "Keys"}]})"));
    rig.makeLink(broker.port());
    QVERIFY(rig.startReady());

    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(base + QStringLiteral("$log/#")));
    QVERIFY(controller.sync());
    controller.clear();
    QSignalSpy refused(rig.link.get(), &HomieLink::setRefused);
    constexpr int flood = 500;
    for (int i = 0; i < flood; ++i)
        QVERIFY(controller.publish(base + QStringLiteral("nothing/here/set"), "1"));
    QTRY_COMPARE(rig.link->counters().refused, quint64(flood));
    // The rest of the second is told once the second is over.
    QVERIFY(controller.waitFor(base + QStringLiteral("$log/warn"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const MqttTestClient::Message &m : controller.messages()) {
                if (m.payload.contains("more command(s) in a second"))
                    return true;
            }
            return false;
        }(),
        5000);
    const int lines = controller.count(base + QStringLiteral("$log/warn"));
    QVERIFY2(lines < 60, qPrintable(QString::number(lines)));
    QVERIFY2(refused.size() < 60, qPrintable(QString::number(refused.size())));
    int counted = refused.size();
    for (const MqttTestClient::Message &m : controller.messages()) {
        const QRegularExpressionMatch more
            = QRegularExpression(QStringLiteral("refused (\\d+) more command"))
                  .match(QString::fromUtf8(m.payload));
        if (more.hasMatch())
            counted += more.captured(1).toInt();
    }
    QCOMPARE(counted, flood);
}

VY_TEST_MAIN_X11(tst_LinkHomie)
#include "tst_linkhomie.moc"
