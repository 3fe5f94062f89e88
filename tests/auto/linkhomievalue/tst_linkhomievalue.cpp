#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <memory>

#include "componentbase.h"
#include "homienodes.h"
#include "homievalue.h"
#include "serialport.h"
#include "vyobject.h"

// Values as Homie payloads both ways, and the description of value objects as properties.
class tst_LinkHomieValue : public QObject
{
    Q_OBJECT
private slots:
    void toPayload_data();
    void toPayload();
    void fromPayload_data();
    void fromPayload();
    void datatypeAndFormat_data();
    void datatypeAndFormat();
    void describesProperties();
    void serialPortProperties();
    void nodeIds();
};

namespace {

// A value object of the named type; "enum" is an int with the choices A, B, C; "bounded" an int
// from -5 to 10, "boundedFloat" a float from 0 to 1.5.
std::unique_ptr<ObjectBase> objectOf(const QString &type)
{
    if (type == QLatin1String("bool"))
        return std::make_unique<vyObject<bool>>();
    if (type == QLatin1String("int"))
        return std::make_unique<vyObject<int>>();
    if (type == QLatin1String("float"))
        return std::make_unique<vyObject<float>>();
    if (type == QLatin1String("double"))
        return std::make_unique<vyObject<double>>();
    if (type == QLatin1String("QString"))
        return std::make_unique<vyObject<QString>>();
    if (type == QLatin1String("QByteArray"))
        return std::make_unique<vyObject<QByteArray>>();
    if (type == QLatin1String("enum")) {
        auto o = std::make_unique<vyObject<int>>();
        o->stringList = QStringList { "A", "B", "C" };
        o->setExtFlag(ObjectBase::StringList);
        return o;
    }
    if (type == QLatin1String("bounded")) {
        auto o = std::make_unique<vyObject<int>>();
        o->minimum = -5;
        o->maximum = 10;
        o->setExtFlag(ObjectBase::Minimum);
        o->setExtFlag(ObjectBase::Maximum);
        return o;
    }
    if (type == QLatin1String("boundedFloat")) {
        auto o = std::make_unique<vyObject<float>>();
        o->minimum = 0.0f;
        o->maximum = 1.5f;
        o->setExtFlag(ObjectBase::Minimum);
        o->setExtFlag(ObjectBase::Maximum);
        return o;
    }
    return nullptr;
}

template <typename T> QByteArray bytesOf(const T &value)
{
    QByteArray out;
    ValueEncoding::append(out, value);
    return out;
}

const QByteArray zero(1, '\0');

class Gadget : public ComponentBase
{
public:
    Gadget()
        : ComponentBase(QStringLiteral("Gadget"), QStringLiteral("for tests"))
    {
        registerObject(level, QStringLiteral("Level"), ObjectBase::SettingRole);
        level.minimum = 0.0f;
        level.maximum = 100.0f;
        level.defaultValue = 50.0f;
        level.setExtFlag(ObjectBase::Minimum);
        level.setExtFlag(ObjectBase::Maximum);
        level.setExtFlag(ObjectBase::Default);
        level.text1 = QStringLiteral("%");
        level.setExtFlag(ObjectBase::Text1);

        registerObject(mode, QStringLiteral("mode"), ObjectBase::SettingRole);
        mode.stringList = QStringList { "Off", "Slow", "Fast" };
        mode.setExtFlag(ObjectBase::StringList);
        mode.defaultValue = 1;
        mode.setExtFlag(ObjectBase::Default);

        registerObject(go, QStringLiteral("go_now"), ObjectBase::Input);
        registerObject(position, QStringLiteral("position"), ObjectBase::Output);
        position.setInteger(10);
        registerObject(blob, QStringLiteral("blob"), ObjectBase::Output);
        blob.setInteger(0);
        registerObject(clash, QStringLiteral("Go now"), ObjectBase::Input);
    }
    vyObject<float> level;
    vyObject<int> mode;
    vyObject<bool> go;
    vyObject<double> position;
    vyObject<QByteArray> blob;
    vyObject<QString> clash;
};

} // namespace

void tst_LinkHomieValue::toPayload_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("true") << "bool" << bytesOf(true) << true << QByteArray("true");
    QTest::newRow("false") << "bool" << bytesOf(false) << true << QByteArray("false");
    QTest::newRow("negative int") << "int" << bytesOf(-42) << true << QByteArray("-42");
    QTest::newRow("int minimum") << "int" << bytesOf(std::numeric_limits<int>::min()) << true
                                 << QByteArray("-2147483648");
    QTest::newRow("float 0.1") << "float" << bytesOf(0.1f) << true << QByteArray("0.1");
    QTest::newRow("float 440") << "float" << bytesOf(440.0f) << true << QByteArray("440");
    QTest::newRow("float small") << "float" << bytesOf(1e-7f) << true << QByteArray("1e-07");
    QTest::newRow("double 0.1") << "double" << bytesOf(0.1) << true << QByteArray("0.1");
    QTest::newRow("double -2.5") << "double" << bytesOf(-2.5) << true << QByteArray("-2.5");
    QTest::newRow("float NaN") << "float" << bytesOf(std::numeric_limits<float>::quiet_NaN())
                               << false << QByteArray();
    QTest::newRow("double infinity")
        << "double" << bytesOf(std::numeric_limits<double>::infinity()) << false << QByteArray();
    QTest::newRow("text") << "QString" << bytesOf(QString::fromUtf8("grüße")) << true
                          << QByteArray("gr\xc3\xbc\xc3\x9f"
                                        "e");
    QTest::newRow("empty text") << "QString" << bytesOf(QString()) << true << zero;
    QTest::newRow("bytes") << "QByteArray" << QByteArray("\x00\xff\x10", 3) << true
                           << QByteArray("AP8Q");
    QTest::newRow("no bytes") << "QByteArray" << QByteArray() << true << zero;
    QTest::newRow("choice") << "enum" << bytesOf(2) << true << QByteArray("C");
    QTest::newRow("first choice") << "enum" << bytesOf(0) << true << QByteArray("A");
    QTest::newRow("index past choices") << "enum" << bytesOf(3) << false << QByteArray();
    QTest::newRow("negative index") << "enum" << bytesOf(-1) << false << QByteArray();
}

void tst_LinkHomieValue::toPayload()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QByteArray, payload);
    const std::unique_ptr<ObjectBase> object = objectOf(type);
    QByteArray out;
    QString why;
    QCOMPARE(HomieValue::toPayload(*object, bytes, &out, &why), ok);
    if (ok)
        QCOMPARE(out, payload);
    else
        QVERIFY(!why.isEmpty());
}

void tst_LinkHomieValue::fromPayload_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("true") << "bool" << QByteArray("true") << true << bytesOf(true);
    QTest::newRow("false") << "bool" << QByteArray("false") << true << bytesOf(false);
    QTest::newRow("TRUE") << "bool" << QByteArray("TRUE") << false << QByteArray();
    QTest::newRow("bool as 1") << "bool" << QByteArray("1") << false << QByteArray();
    QTest::newRow("int") << "int" << QByteArray("-17") << true << bytesOf(-17);
    QTest::newRow("int with fraction") << "int" << QByteArray("1.0") << false << QByteArray();
    QTest::newRow("int with space") << "int" << QByteArray(" 1") << false << QByteArray();
    QTest::newRow("int with plus") << "int" << QByteArray("+1") << false << QByteArray();
    QTest::newRow("int too big") << "int" << QByteArray("2147483648") << false << QByteArray();
    QTest::newRow("bounded low end") << "bounded" << QByteArray("-5") << true << bytesOf(-5);
    QTest::newRow("bounded high end") << "bounded" << QByteArray("10") << true << bytesOf(10);
    QTest::newRow("bounded above") << "bounded" << QByteArray("11") << false << QByteArray();
    QTest::newRow("bounded below") << "bounded" << QByteArray("-6") << false << QByteArray();
    QTest::newRow("float exponent") << "float" << QByteArray("1e3") << true << bytesOf(1000.0f);
    QTest::newRow("float negative") << "float" << QByteArray("-2e-3") << true << bytesOf(-0.002f);
    QTest::newRow("float nan") << "float" << QByteArray("nan") << false << QByteArray();
    QTest::newRow("float inf") << "float" << QByteArray("inf") << false << QByteArray();
    QTest::newRow("float words") << "float" << QByteArray("loud") << false << QByteArray();
    QTest::newRow("bounded float inside")
        << "boundedFloat" << QByteArray("1.5") << true << bytesOf(1.5f);
    QTest::newRow("bounded float above")
        << "boundedFloat" << QByteArray("1.6") << false << QByteArray();
    QTest::newRow("double") << "double" << QByteArray("0.1") << true << bytesOf(0.1);
    QTest::newRow("text") << "QString" << QByteArray("h\xc3\xa9llo") << true
                          << bytesOf(QString::fromUtf8("héllo"));
    QTest::newRow("zero byte is empty text") << "QString" << zero << true << QByteArray();
    QTest::newRow("text with zero inside")
        << "QString" << QByteArray("a\0b", 3) << true << QByteArray("a\0b", 3);
    QTest::newRow("invalid UTF-8") << "QString" << QByteArray("a\xff") << false << QByteArray();
    QTest::newRow("cut UTF-8") << "QString" << QByteArray("a\xc3") << false << QByteArray();
    QTest::newRow("empty payload") << "QString" << QByteArray() << false << QByteArray();
    QTest::newRow("base64") << "QByteArray" << QByteArray("AP8Q") << true
                            << QByteArray("\x00\xff\x10", 3);
    QTest::newRow("zero byte is no bytes") << "QByteArray" << zero << true << QByteArray();
    QTest::newRow("not base64") << "QByteArray" << QByteArray("no base64!") << false
                                << QByteArray();
    QTest::newRow("choice") << "enum" << QByteArray("B") << true << bytesOf(1);
    QTest::newRow("choice in lower case") << "enum" << QByteArray("b") << false << QByteArray();
    QTest::newRow("choice by index") << "enum" << QByteArray("1") << false << QByteArray();
}

void tst_LinkHomieValue::fromPayload()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    const std::unique_ptr<ObjectBase> object = objectOf(type);
    QByteArray out;
    QString why;
    QCOMPARE(HomieValue::fromPayload(*object, payload, &out, &why), ok);
    if (ok)
        QCOMPARE(out, bytes);
    else
        QVERIFY(!why.isEmpty());
}

void tst_LinkHomieValue::datatypeAndFormat_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QString>("format");
    QTest::newRow("bool") << "bool"
                          << "boolean"
                          << "";
    QTest::newRow("int") << "int"
                         << "integer"
                         << "";
    QTest::newRow("bounded int") << "bounded"
                                 << "integer"
                                 << "-5:10";
    QTest::newRow("float") << "float"
                           << "float"
                           << "";
    QTest::newRow("bounded float") << "boundedFloat"
                                   << "float"
                                   << "0:1.5";
    QTest::newRow("double") << "double"
                            << "float"
                            << "";
    QTest::newRow("text") << "QString"
                          << "string"
                          << "";
    QTest::newRow("bytes") << "QByteArray"
                           << "string"
                           << "";
    QTest::newRow("choices") << "enum"
                             << "enum"
                             << "A,B,C";
}

void tst_LinkHomieValue::datatypeAndFormat()
{
    QFETCH(QString, type);
    QFETCH(QString, datatype);
    QFETCH(QString, format);
    const std::unique_ptr<ObjectBase> object = objectOf(type);
    QCOMPARE(HomieValue::datatype(*object), datatype);
    QCOMPARE(HomieValue::format(*object), format);
}

void tst_LinkHomieValue::describesProperties()
{
    Gadget gadget;
    *gadget.instanceName.valuePtr = QStringLiteral("My Gadget");
    HomieNodes nodes;
    nodes.add(&gadget);
    const QJsonObject description = nodes.description(QStringLiteral("Test PC"), 7);

    const QByteArray expected = R"({
      "homie": "5.0", "version": 7, "name": "Test PC",
      "nodes": {
        "my-gadget": { "name": "My Gadget", "type": "Gadget", "properties": {
          "level": { "name": "Level", "datatype": "float", "format": "0:100", "settable": true,
                     "local.vyperiphery": { "role": "setting", "type": "float", "default": "50",
                                            "text1": "%" } },
          "mode": { "name": "mode", "datatype": "enum", "format": "Off,Slow,Fast",
                    "settable": true,
                    "local.vyperiphery": { "role": "setting", "type": "int", "default": "Slow" } },
          "go-now": { "name": "go_now", "datatype": "boolean", "settable": true,
                      "retained": false,
                      "local.vyperiphery": { "role": "input", "type": "bool" } },
          "position": { "name": "position", "datatype": "float",
                        "local.vyperiphery": { "role": "output", "type": "double",
                                               "integer": 10, "readIntervalMs": 10 } },
          "blob": { "name": "blob", "datatype": "string",
                    "local.vyperiphery": { "role": "output", "type": "QByteArray",
                                           "encoding": "base64", "integer": 0 } },
          "go-now-2": { "name": "Go now", "datatype": "string", "settable": true,
                        "retained": false,
                        "local.vyperiphery": { "role": "input", "type": "QString" } }
        } } } })";
    const QJsonObject want = QJsonDocument::fromJson(expected).object();
    QVERIFY(!want.isEmpty());
    if (description != want)
        qWarning().noquote() << QJsonDocument(description).toJson();
    QCOMPARE(description, want);
}

// A real type with choice settings and event outputs: its choices are enums by name, its frames
// events, its state retained.
void tst_LinkHomieValue::serialPortProperties()
{
    SerialPort line;
    *line.instanceName.valuePtr = QStringLiteral("Line");
    HomieNodes nodes;
    nodes.add(&line);
    const QJsonObject properties = nodes.description(QStringLiteral("Test PC"), 1)
                                       .value("nodes")
                                       .toObject()
                                       .value("line")
                                       .toObject()
                                       .value("properties")
                                       .toObject();
    QCOMPARE(properties.size(), line.objects().size());
    const auto property = [&](const char *id) { return properties.value(id).toObject(); };
    QCOMPARE(property("framing").value("datatype").toString(), QStringLiteral("enum"));
    QCOMPARE(property("framing").value("format").toString(),
             QStringLiteral("raw,line,length,idle"));
    QCOMPARE(property("framing").value(HomieNodes::extensionKey).toObject().value("default"),
             QJsonValue("line"));
    QCOMPARE(property("stopbits").value("format").toString(), QStringLiteral("OneStop,TwoStop"));
    QCOMPARE(property("baudrate").value("format").toString(), QStringLiteral("1:2147483647"));
    QCOMPARE(property("received").value("retained"), QJsonValue(false));
    QCOMPARE(property("receivedtext").value("retained"), QJsonValue(false));
    QVERIFY(!property("connected").contains("retained"));
    QVERIFY(!property("error").contains("retained"));
    QCOMPARE(property("send").value(HomieNodes::extensionKey).toObject().value("encoding"),
             QJsonValue("base64"));
    QVERIFY(property("port")
                .value(HomieNodes::extensionKey)
                .toObject()
                .value("specialType")
                .toString()
                .contains("StringList"));
}

void tst_LinkHomieValue::nodeIds()
{
    Gadget a;
    *a.instanceName.valuePtr = QStringLiteral("Tone 1");
    Gadget b;
    *b.instanceName.valuePtr = QStringLiteral("tone_1");
    Gadget c;
    *c.instanceName.valuePtr = QStringLiteral("###");
    HomieNodes nodes;
    QCOMPARE(nodes.add(&a).id, QStringLiteral("tone-1"));
    QCOMPARE(nodes.add(&b).id, QStringLiteral("tone-1-2"));
    QCOMPARE(nodes.add(&c).id, QStringLiteral("instance"));
    // An instance keeps its id; one that ends frees it.
    QCOMPARE(nodes.add(&a).id, QStringLiteral("tone-1"));
    nodes.remove(&a);
    QVERIFY(!nodes.node(QStringLiteral("tone-1")));
    QCOMPARE(nodes.node(QStringLiteral("tone-1-2"))->instance, &b);
    const HomieNodes::Node *node = nodes.node(&b);
    QVERIFY(node);
    QCOMPARE(HomieNodes::property(*node, QStringLiteral("go-now"))->object, &b.go);
    QCOMPARE(HomieNodes::property(*node, QStringLiteral("go-now-2"))->object, &b.clash);
    QVERIFY(!HomieNodes::property(*node, QStringLiteral("go_now")));
}

QTEST_GUILESS_MAIN(tst_LinkHomieValue)
#include "tst_linkhomievalue.moc"
