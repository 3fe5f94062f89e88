#include <QtTest>

#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>
#include <memory>

#include "componentbase.h"
#include "valueencoding.h"
#include "vyperiphery.h"

namespace {

// A value object as the host sees it: its bytes, and the meta-values present with their bytes.
struct ObjectRow
{
    QString name;
    int type;
    int flags;
    QByteArray value;
    QMap<int, QByteArray> meta;
};
using ObjectRows = QVector<ObjectRow>;

// A component type as the registry holds it: its place, identity, meta-object and value objects.
struct TypeRow
{
    int index;
    QString type;
    QString description;
    QString icon;
    QString className;
    QString superClass;
    bool logEnabled;
    ObjectRows objects;
};

} // namespace

Q_DECLARE_METATYPE(TypeRow)

// The module as a host finds it: identity, the registry in its order with each type's identity
// and value objects, factories, and the embedded images.
class tst_Module : public QObject
{
    Q_OBJECT
private slots:
    void identity();
    void types_data();
    void types();
    void factories();
    void images_data();
    void images();
};

namespace {

const QStringList typeNames { "Mouse",      "ToneGenerator",  "Beeper",    "AudioPlayer",
                              "ComPortIO",  "HttpGetRequest", "Keyboard",  "KeyboardArrows",
                              "SerialPort", "HttpRequest",    "KeyEvents", "MouseState",
                              "Oscillator", "SoundFile" };

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// Flags and type codes as the host sees them.
enum : int { Input = 0x5, Output = 0x3, Setting = 0xE };
enum : int { Bool = 1, Int = 2, Float = 38, Double = 6, String = 10, Bytes = 12 };

const QByteArray int0 = hex("00000000");

// The port-name choice of ComPortIO: the machine's serial ports, taken independently of the code
// under test.
QByteArray portChoice()
{
    QStringList quoted;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        quoted << QLatin1Char('"') + info.portName() + QLatin1Char('"');
    return "{\"specialType\":\"StringList\",\"stringList\":[" + quoted.join(',').toUtf8() + "]}";
}

// The port choice of SerialPort: the machine's serial ports in order of name, each followed by
// its USB identity where it has one, taken independently of the code under test.
QByteArray serialPortChoice()
{
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo &a, const QSerialPortInfo &b) {
        return a.portName() < b.portName();
    });
    QStringList quoted;
    for (const QSerialPortInfo &info : ports) {
        quoted << QLatin1Char('"') + info.portName() + QLatin1Char('"');
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            QString identity
                = QString::asprintf("%04x:%04x", info.vendorIdentifier(), info.productIdentifier());
            if (!info.serialNumber().isEmpty())
                identity += QLatin1Char(':') + info.serialNumber();
            quoted << QLatin1Char('"') + identity + QLatin1Char('"');
        }
    }
    return "{\"specialType\":\"StringList\",\"stringList\":[" + quoted.join(',').toUtf8() + "]}";
}

// A number setting: its value, which is also its default, and its bounds.
ObjectRow number(const char *name, qint32 value, qint32 minimum, qint32 maximum)
{
    QByteArray bytes;
    ValueEncoding::append(bytes, value);
    QByteArray low;
    ValueEncoding::append(low, minimum);
    QByteArray high;
    ValueEncoding::append(high, maximum);
    return { QString::fromLatin1(name),
             Int,
             Setting,
             bytes,
             { { ObjectBase::Minimum, low },
               { ObjectBase::Maximum, high },
               { ObjectBase::Default, bytes } } };
}

// A choice setting of ComPortIO: the names of its list, 0 to names - 1, and its initial index.
ObjectRow choice(const char *name, const char *names, int initial)
{
    const int last = int(QByteArray(names).count(','));
    QByteArray index;
    ValueEncoding::append(index, initial);
    QByteArray maximum;
    ValueEncoding::append(maximum, last);
    return { QString::fromLatin1(name),
             Int,
             Setting,
             index,
             { { ObjectBase::Minimum, int0 },
               { ObjectBase::Maximum, maximum },
               { ObjectBase::Default, index },
               { ObjectBase::StringList, QByteArray(names) } } };
}

// Checks one component against a row of types_data(); the caller stops on a failure.
void checkComponent(ComponentBase *c, const TypeRow &row, uint id)
{
    QCOMPARE(c->parent(), nullptr);
    QCOMPARE(c->typeName(), row.type);
    QCOMPARE(c->typeId, id);
    QCOMPARE(*c->description.valuePtr, row.description);
    QCOMPARE(c->icon(), row.icon);
    QCOMPARE(*c->logEnabled.valuePtr, row.logEnabled);

    QCOMPARE(QString(c->metaObject()->className()), row.className);
    QCOMPARE(QString(c->metaObject()->superClass()->className()), row.superClass);
    QCOMPARE(c->qt_metacast(qPrintable(row.className)), static_cast<void *>(c));
    QCOMPARE(c->qt_metacast(qPrintable(row.superClass)), static_cast<void *>(c));
    QCOMPARE(c->qt_metacast("ComponentBase"), static_cast<void *>(c));
    QCOMPARE(c->qt_metacast(nullptr), nullptr);
    // A class without a meta-object of its own does not answer to its own name.
    if (row.className != row.type)
        QCOMPARE(c->qt_metacast(qPrintable(row.type)), nullptr);

    QCOMPARE(c->objects().size(), row.objects.size());
    for (int i = 0; i < row.objects.size(); ++i) {
        ObjectBase *o = c->objects().at(i);
        const ObjectRow &expected = row.objects.at(i);
        QCOMPARE(o->name, expected.name);
        QCOMPARE(int(o->typeCode), expected.type);
        QCOMPARE(int(o->flags), expected.flags);
        QCOMPARE(o->peekValue().toHex(' '), expected.value.toHex(' '));
        QVERIFY(o->testExtFlag(ObjectBase::Value));
        for (int code = ObjectBase::Minimum; code <= ObjectBase::StringList; ++code) {
            const auto meta = ObjectBase::MetaValue(code);
            QByteArray bytes;
            const bool present = o->getMetaValue(bytes, meta);
            QVERIFY2(present == expected.meta.contains(code),
                     qPrintable(QStringLiteral("%1: meta-value %2").arg(expected.name).arg(code)));
            QCOMPARE(o->testExtFlag(meta), present);
            QCOMPARE(bytes, expected.meta.value(code));
        }
        QCOMPARE(o->integerPositive, o->integer > 0);
    }
}

} // namespace

void tst_Module::identity()
{
    vyPeriphery module;
    QCOMPARE(module.moduleName(), QStringLiteral("vyPeriphery"));
    QCOMPARE(module.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(module.port(), QStringLiteral("8080"));
    QCOMPARE(module.icon(), QStringLiteral(":/images/vyPeriphery.png"));
    QCOMPARE(module.parent(), nullptr);
    QCOMPARE(module.qt_metacast("vy.ModuleBaseLibRKV/1.0"), static_cast<void *>(&module));
    QCOMPARE(module.qt_metacast("vyPeriphery"), static_cast<void *>(&module));
    QCOMPARE(module.qt_metacast(nullptr), nullptr);

    QCOMPARE(module.componentTypeIds.size(), typeNames.size());
    QCOMPARE(module.componentPrototypes.size(), typeNames.size());
    QCOMPARE(module.componentFactories.size(), typeNames.size());
    for (const uint id : qAsConst(module.componentTypeIds)) {
        QVERIFY(module.componentPrototypes.value(id));
        QVERIFY(module.componentFactories.value(id));
    }
}

// Each type as the registry holds it and as its factory makes it: registration order, type name,
// description, icon, meta-object, and the value objects in binding order with their flags, types,
// initial bytes and the meta-values they carry (every other meta-value is absent).
void tst_Module::types_data()
{
    QTest::addColumn<TypeRow>("row");

    const QByteArray float0 = hex("00000000");
    const QMap<int, QByteArray> integer0 { { ObjectBase::Integer, int0 } };
    const QMap<int, QByteArray> integer10 { { ObjectBase::Integer, hex("0a000000") } };

    QTest::newRow("Mouse") << TypeRow { 0,
                                        "Mouse",
                                        "Provides and sets cursor position",
                                        ":/images/mouse.svg",
                                        "Mouse",
                                        "ComponentBase",
                                        false,
                                        {
                                            { "x", Float, Output, float0, integer10 },
                                            { "y", Float, Output, float0, integer10 },
                                            { "input_x", Float, Input, float0, {} },
                                            { "input_y", Float, Input, float0, {} },
                                        } };
    // 50.0 and 440.0 as floats: 0x42480000 and 0x43dc0000.
    const ObjectRows tone {
        { "volume", Float, Setting, hex("00004842"), {} },
        { "freq", Float, Setting, hex("0000dc43"), {} },
        { "duration", Int, Setting, int0, {} },
        { "trigger", Bool, Input, hex("00"), {} },
    };
    QTest::newRow("ToneGenerator")
        << TypeRow { 1,
                     "ToneGenerator",
                     "Tone generator",
                     "",
                     "ToneGenerator",
                     "ToneGeneratorBase",
                     false,
                     ObjectRows(tone) << ObjectRow { "delay", Int, Setting, int0, {} } };
    QTest::newRow("Beeper") << TypeRow { 2,     "Beeper", "Beeper",
                                         "",    "Beeper", "ToneGeneratorBase",
                                         false, tone };
    QTest::newRow("AudioPlayer") << TypeRow {
        3,
        "AudioPlayer",
        "Plays WAV and MP3 files",
        ":/images/music.svg",
        "AudioPlayer",
        "ComponentBase",
        false,
        {
            { "play", Bool, Input, hex("00"), {} },
            { "path", String, Input, QByteArray(), integer0 },
            { "audiobytes", Bytes, Input, QByteArray(), {} },
            { "volume",
              Double,
              Output,
              hex("0000000000000000"),
              { { ObjectBase::Default, hex("0000000000000000") }, { ObjectBase::Integer, int0 } } },
            { "pathAudio",
              String,
              Setting,
              QByteArray(),
              { { ObjectBase::SpecialType, R"({"specialType":"PickFile:*.wav;*.mp3"})" } } },
            { "playOnPathChange",
              Bool,
              Setting,
              hex("01"),
              { { ObjectBase::Default, hex("01") } } },
        }
    };
    QTest::newRow("ComPortIO") << TypeRow {
        4,
        "ComPortIO",
        "ComPort input/output",
        ":/images/serial-port.svg",
        "ComPortIO",
        "ComponentBase",
        false,
        {
            { "comport", String, Setting, "COM1", { { ObjectBase::SpecialType, portChoice() } } },
            choice("baudrate",
                   "Baud1200,Baud2400,Baud4800,Baud9600,Baud19200,Baud38400,"
                   "Baud57600,Baud115200,UnknownBaud",
                   3),
            choice("databits", "Data5,Data6,Data7,Data8,UnknownDataBits", 3),
            choice("stopbits", "OneStop,OneAndHalfStop,TwoStop,UnknownStopBits", 0),
            choice("paritybits",
                   "NoParity,EvenParity,OddParity,SpaceParity,MarkParity,"
                   "UnknownParity",
                   0),
            choice("flowcontrol",
                   "NoFlowControl,HardwareControl,SoftwareControl,"
                   "UnknownFlowControl",
                   0),
            { "ba_message", Bytes, Input, QByteArray(), {} },
            { "str_message", String, Input, QByteArray(), {} },
        }
    };
    // No meta-object of its own: Qt sees it as a ComponentBase.
    QTest::newRow("HttpGetRequest")
        << TypeRow { 5,
                     "HttpGetRequest",
                     "HttpGetRequest",
                     "",
                     "ComponentBase",
                     "QObject",
                     false,
                     {
                         { "url", String, Input, QByteArray(), {} },
                         { "response", String, Output, QByteArray(), {} },
                     } };
    QTest::newRow("Keyboard") << TypeRow { 6,
                                           "Keyboard",
                                           "Triggered by keyboard button press events",
                                           ":/images/keyboard.svg",
                                           "Keyboard",
                                           "ComponentBase",
                                           true,
                                           {
                                               { "key", Int, Output, int0, integer0 },
                                               { "keyText", String, Output, QByteArray(),
                                                 integer0 },
                                           } };
    QTest::newRow("KeyboardArrows") << TypeRow { 7,
                                                 "KeyboardArrows",
                                                 "Generated triggers on arrow or WASD keys",
                                                 ":/images/gamepad.svg",
                                                 "KeyboardArrows",
                                                 "ComponentBase",
                                                 false,
                                                 {
                                                     { "Up", Bool, Output, hex("00"), integer0 },
                                                     { "Down", Bool, Output, hex("00"), integer0 },
                                                     { "Left", Bool, Output, hex("00"), integer0 },
                                                     { "Right", Bool, Output, hex("00"), integer0 },
                                                     { "Stop", Bool, Output, hex("00"), integer0 },
                                                     { "AcceptWASD", Bool, Setting, hex("00"), {} },
                                                 } };
    // Beyond the eight.
    const QByteArray double0 = hex("0000000000000000");
    QTest::newRow("SerialPort") << TypeRow {
        8,
        "SerialPort",
        "Serial line both ways: received frames, sending, connection state",
        ":/images/serial-line.svg",
        "SerialPort",
        "ComponentBase",
        true,
        {
            { "port", String, Setting, "", { { ObjectBase::SpecialType, serialPortChoice() } } },
            number("baudrate", 9600, 1, 2147483647),
            choice("databits", "Data5,Data6,Data7,Data8", 3),
            choice("parity", "NoParity,EvenParity,OddParity,SpaceParity,MarkParity", 0),
            choice("stopbits", "OneStop,TwoStop", 0),
            choice("flowcontrol", "NoFlowControl,HardwareControl,SoftwareControl", 0),
            choice("framing", "raw,line,length,idle", 1),
            { "delimiter", String, Setting, "\\n", { { ObjectBase::Default, "\\n" } } },
            number("frameLength", 16, 1, 2147483647),
            number("idleTime", 50, 1, 3600000),
            number("maxFrame", 65536, 1, 2147483647),
            choice("lineEnding", "none,LF,CRLF,CR", 0),
            { "reconnect", Bool, Setting, hex("01"), { { ObjectBase::Default, hex("01") } } },
            { "send", Bytes, Input, QByteArray(), {} },
            { "sendText", String, Input, QByteArray(), {} },
            { "dtr", Bool, Input, hex("01"), {} },
            { "rts", Bool, Input, hex("01"), {} },
            { "received", Bytes, Output, QByteArray(), {} },
            { "receivedText", String, Output, QByteArray(), {} },
            { "connected", Bool, Output, hex("00"), {} },
            { "error", String, Output, QByteArray(), {} },
            { "bytesIn", Double, Output, double0, {} },
            { "bytesOut", Double, Output, double0, {} },
            { "framesCut", Double, Output, double0, {} },
            { "bytesDropped", Double, Output, double0, {} },
        }
    };
    // 30000 is 0x7530, 10 MiB 0x00a00000, 512 MiB 0x20000000.
    QTest::newRow("HttpRequest") << TypeRow {
        9,
        "HttpRequest",
        "Sends HTTP requests (GET, POST, PUT, PATCH, DELETE, HEAD) and publishes status, headers, "
        "body and errors; polls with conditional requests",
        ":/images/http-request.svg",
        "HttpRequest",
        "ComponentBase",
        false,
        {
            { "trigger", Bool, Input, hex("00"), {} },
            { "url", String, Input, QByteArray(), {} },
            { "requestBody", String, Input, QByteArray(), {} },
            { "requestBodyBytes", Bytes, Input, QByteArray(), {} },
            { "method",
              Int,
              Setting,
              int0,
              { { ObjectBase::Minimum, int0 },
                { ObjectBase::Maximum, hex("05000000") },
                { ObjectBase::Default, int0 },
                { ObjectBase::StringList, "GET,POST,PUT,PATCH,DELETE,HEAD" } } },
            { "requestHeaders", String, Setting, QByteArray(), {} },
            { "timeout",
              Int,
              Setting,
              hex("30750000"),
              { { ObjectBase::Minimum, int0 }, { ObjectBase::Default, hex("30750000") } } },
            { "followRedirects", Bool, Setting, hex("01"), { { ObjectBase::Default, hex("01") } } },
            { "pollInterval",
              Int,
              Setting,
              int0,
              { { ObjectBase::Minimum, int0 }, { ObjectBase::Default, int0 } } },
            { "maxBody",
              Int,
              Setting,
              hex("0000a000"),
              { { ObjectBase::Minimum, int0 },
                { ObjectBase::Maximum, hex("00000020") },
                { ObjectBase::Default, hex("0000a000") } } },
            { "allowInsecure", Bool, Setting, hex("00"), { { ObjectBase::Default, hex("00") } } },
            { "status", Int, Output, int0, {} },
            { "body", String, Output, QByteArray(), {} },
            { "bodyBytes", Bytes, Output, QByteArray(), {} },
            { "headers", String, Output, QByteArray(), {} },
            { "error", String, Output, QByteArray(), {} },
            { "busy", Bool, Output, hex("00"), {} },
            { "elapsed", Int, Output, int0, {} },
            { "stale", Bool, Output, hex("00"), {} },
        }
    };
    QTest::newRow("KeyEvents") << TypeRow {
        10,
        "KeyEvents",
        "Key presses and releases with name, typed text, modifiers and repeat",
        ":/images/key-events.svg",
        "KeyEvents",
        "ComponentBase",
        false,
        {
            { "pressed", Int, Output, int0, {} },
            { "released", Int, Output, int0, {} },
            { "keyName", String, Output, QByteArray(), {} },
            { "text", String, Output, QByteArray(), {} },
            { "shift", Bool, Output, hex("00"), {} },
            { "ctrl", Bool, Output, hex("00"), {} },
            { "alt", Bool, Output, hex("00"), {} },
            { "meta", Bool, Output, hex("00"), {} },
            { "repeat", Bool, Output, hex("00"), {} },
            { "capture", String, Output, QByteArray(), {} },
            { "ignoreRepeat", Bool, Setting, hex("01"), { { ObjectBase::Default, hex("01") } } },
            { "filter", String, Setting, QByteArray(), {} },
        }
    };
    // 60 is 0x3c, 1000 0x03e8.
    QTest::newRow("MouseState") << TypeRow {
        11,
        "MouseState",
        "Cursor position, buttons and wheel as they change, without polling",
        ":/images/mouse-state.svg",
        "MouseState",
        "ComponentBase",
        false,
        {
            { "x", Float, Output, int0, {} },
            { "y", Float, Output, int0, {} },
            { "left", Bool, Output, hex("00"), {} },
            { "middle", Bool, Output, hex("00"), {} },
            { "right", Bool, Output, hex("00"), {} },
            { "wheel", Int, Output, int0, {} },
            { "hwheel", Int, Output, int0, {} },
            { "screenWidth", Int, Output, int0, {} },
            { "screenHeight", Int, Output, int0, {} },
            { "capture", String, Output, QByteArray(), {} },
            { "rate",
              Int,
              Setting,
              hex("3c000000"),
              { { ObjectBase::Minimum, hex("01000000") },
                { ObjectBase::Maximum, hex("e8030000") },
                { ObjectBase::Default, hex("3c000000") } } },
        }
    };
    // 440 is 0x43dc0000, 50 0x42480000, 5 0x40a00000, 100 0x42c80000, 21600 0x46a8c000,
    // 10000 0x461c4000, 1 0x3f800000, -1 0xbf800000: the settings are also inputs (flags 0xf).
    const int settingInput = Setting | Input;
    const QByteArray f0 = hex("00000000");
    const QByteArray f5 = hex("0000a040");
    const QByteArray f10000 = hex("00401c46");
    QTest::newRow("Oscillator") << TypeRow {
        12,
        "Oscillator",
        "Tone of sine, square, triangle, sawtooth or noise without clicks: volume in % of full "
        "scale, pan -1..1 (equal power), attack and release ramps in ms",
        ":/images/oscillator.svg",
        "Oscillator",
        "ComponentBase",
        false,
        {
            { "waveform",
              Int,
              settingInput,
              int0,
              { { ObjectBase::Minimum, int0 },
                { ObjectBase::Maximum, hex("04000000") },
                { ObjectBase::Default, int0 },
                { ObjectBase::StringList, "sine,square,triangle,sawtooth,noise" } } },
            { "freq",
              Float,
              settingInput,
              hex("0000dc43"),
              { { ObjectBase::Minimum, f0 },
                { ObjectBase::Maximum, hex("00c0a846") },
                { ObjectBase::Default, hex("0000dc43") } } },
            { "volume",
              Float,
              settingInput,
              hex("00004842"),
              { { ObjectBase::Minimum, f0 },
                { ObjectBase::Maximum, hex("0000c842") },
                { ObjectBase::Default, hex("00004842") } } },
            { "pan",
              Float,
              settingInput,
              f0,
              { { ObjectBase::Minimum, hex("000080bf") },
                { ObjectBase::Maximum, hex("0000803f") },
                { ObjectBase::Default, f0 } } },
            { "attack",
              Float,
              settingInput,
              f5,
              { { ObjectBase::Minimum, f0 },
                { ObjectBase::Maximum, f10000 },
                { ObjectBase::Default, f5 } } },
            { "release",
              Float,
              settingInput,
              f5,
              { { ObjectBase::Minimum, f0 },
                { ObjectBase::Maximum, f10000 },
                { ObjectBase::Default, f5 } } },
            { "on", Bool, Input, hex("00"), {} },
            { "playing", Bool, Output, hex("00"), {} },
        }
    };
    // 100.0f is 0x42c80000, -100.0f 0xc2c80000. Without an audio server the device choice holds
    // only the default.
    QTest::newRow("SoundFile") << TypeRow {
        13,
        "SoundFile",
        "Plays a sound file: pause, seek, gapless loop, output device, and the level as it is "
        "heard",
        ":/images/sound-file.svg",
        "SoundFile",
        "ComponentBase",
        false,
        {
            { "play", Bool, Input, hex("00"), {} },
            { "pause", Bool, Input, hex("00"), {} },
            { "stop", Bool, Input, hex("00"), {} },
            { "path",
              String,
              Input,
              QByteArray(),
              { { ObjectBase::SpecialType,
                  R"({"specialType":"PickFile:*.wav;*.mp3;*.ogg;*.oga;*.flac;*.opus;*.m4a"})" } } },
            { "position", Int, Input | Output, int0, { { ObjectBase::Minimum, int0 } } },
            { "loop", Bool, Setting, hex("00"), { { ObjectBase::Default, hex("00") } } },
            { "volume",
              Float,
              Setting,
              hex("0000c842"),
              { { ObjectBase::Minimum, hex("00000000") },
                { ObjectBase::Maximum, hex("0000c842") },
                { ObjectBase::Default, hex("0000c842") } } },
            { "device",
              String,
              Setting,
              "default",
              { { ObjectBase::Default, "default" },
                { ObjectBase::SpecialType,
                  R"({"specialType":"StringList","stringList":["default"]})" } } },
            { "playing", Bool, Output, hex("00"), {} },
            { "duration", Int, Output, int0, {} },
            { "ended", Bool, Output, hex("00"), {} },
            { "peak", Float, Output, hex("0000c8c2"), {} },
            { "rms", Float, Output, hex("0000c8c2"), {} },
            { "error", String, Output, QByteArray(), {} },
        }
    };
}

void tst_Module::types()
{
    QFETCH(TypeRow, row);

    vyPeriphery module;
    QCOMPARE(module.componentTypeIds.size(), typeNames.size());
    const uint id = module.componentTypeIds.at(row.index);
    QCOMPARE(id, ComponentBase::typeIdOf(row.type));

    ComponentBase *prototype = module.componentPrototypes.value(id);
    QVERIFY(prototype);
    QVERIFY(prototype->instanceName.value.isEmpty());
    checkComponent(prototype, row, id);
    if (QTest::currentTestFailed())
        return;

    // A fresh instance is made the same way as the prototype.
    std::unique_ptr<ComponentBase> instance(
        module.componentFactories.value(id)(QStringLiteral("n1")));
    QCOMPARE(*instance->instanceName.valuePtr, QStringLiteral("n1"));
    checkComponent(instance.get(), row, id);
}

void tst_Module::factories()
{
    vyPeriphery module;
    for (const uint id : qAsConst(module.componentTypeIds)) {
        const ComponentFactory factory = module.componentFactories.value(id);
        std::unique_ptr<ComponentBase> unnamed(factory(QString()));
        QCOMPARE(unnamed->typeId, id);
        QCOMPARE(unnamed->parent(), nullptr);
        QVERIFY(unnamed->instanceName.value.isEmpty());
        QVERIFY(unnamed.get() != module.componentPrototypes.value(id));
        std::unique_ptr<ComponentBase> named(factory(QStringLiteral("n1")));
        QCOMPARE(*named->instanceName.valuePtr, QStringLiteral("n1"));
        QVERIFY(named.get() != unnamed.get());
    }
}

void tst_Module::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("video-input-component") << ":/images/video-input-component.svg" << 679;
    QTest::newRow("gamepad") << ":/images/gamepad.svg" << 403;
    QTest::newRow("keyboard") << ":/images/keyboard.svg" << 560;
    QTest::newRow("serial-port") << ":/images/serial-port.svg" << 375;
    QTest::newRow("music") << ":/images/music.svg" << 515;
    QTest::newRow("http-request") << ":/images/http-request.svg" << 400;
    QTest::newRow("mouse") << ":/images/mouse.svg" << 559;
    QTest::newRow("serial-line") << ":/images/serial-line.svg" << 307;
    QTest::newRow("key-events") << ":/images/key-events.svg" << 333;
    QTest::newRow("mouse-state") << ":/images/mouse-state.svg" << 355;
    QTest::newRow("ico") << ":/images/vyPeriphery.ico" << 22486;
    QTest::newRow("png") << ":/images/vyPeriphery.png" << 2156;
}

void tst_Module::images()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().size(), size);
    QFileInfo info(path);
    // Only the icon file is stored compressed (zlib, the only algorithm Qt 5 reads everywhere).
    QCOMPARE(QResource(path).compressionAlgorithm() != QResource::NoCompression,
             path.endsWith(".ico"));
    if (path.endsWith(".ico"))
        QCOMPARE(QResource(path).compressionAlgorithm(), QResource::ZlibCompression);
    if (path.endsWith(".png")) {
        QImage image(path);
        QCOMPARE(image.size(), QSize(48, 48));
        QVERIFY(image.hasAlphaChannel());
    }
}

QTEST_MAIN(tst_Module)
#include "tst_module.moc"
