#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "componentfactory.h"
#include "hostdriver.h"
#include "modulebaseapprkv.h"
#include "nonregularfiles.h"
#include "setup.h"
#include "wire.h"
#include "wiring.h"

namespace {

// A setting of every value type, a choice, and an input and an output, which are no part of a
// setup.
class Settings : public ComponentBase
{
public:
    explicit Settings(QObject *parent)
        : ComponentBase(QStringLiteral("Settings"), QStringLiteral("every kind of setting"), parent)
    {
        registerObject(flag, QStringLiteral("flag"), ObjectBase::SettingRole);
        registerObject(count, QStringLiteral("count"), ObjectBase::SettingRole);
        registerObject(gain, QStringLiteral("gain"), ObjectBase::SettingRole);
        registerObject(ratio, QStringLiteral("ratio"), ObjectBase::SettingRole);
        registerObject(label, QStringLiteral("label"), ObjectBase::SettingRole);
        registerObject(raw, QStringLiteral("raw"), ObjectBase::SettingRole);
        registerObject(choice, QStringLiteral("choice"), ObjectBase::SettingRole);
        choice.stringList = QStringList { "Low", "Mid", "High" };
        choice.setExtFlag(ObjectBase::StringList);
        registerObject(trigger, QStringLiteral("trigger"), ObjectBase::Input);
        registerObject(level, QStringLiteral("level"), ObjectBase::Output);
    }

    vyObject<bool> flag;
    vyObject<int> count;
    vyObject<float> gain;
    vyObject<double> ratio;
    vyObject<QString> label;
    vyObject<QByteArray> raw;
    vyObject<int> choice;
    vyObject<bool> trigger;
    vyObject<double> level;
};

class TestModule : public ModuleBaseAppRKV
{
public:
    TestModule()
        : ModuleBaseAppRKV(QStringLiteral("testModule"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("8080"))
    {
        registerComponentType(new Settings(nullptr), &createComponent<Settings>);
    }
};

const uint settingsType = ComponentBase::typeIdOf(QStringLiteral("Settings"));
const QStringList settingNames { "flag", "count", "gain", "ratio", "label", "raw", "choice" };

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// A setup of one instance "S" of Settings with the given settings.
QByteArray oneInstance(const QJsonObject &settings)
{
    const QJsonObject entry { { "type", "Settings" }, { "name", "S" }, { "settings", settings } };
    return QJsonDocument(QJsonObject { { "module", "testModule" },
                                       { "version", 2 },
                                       { "instances", QJsonArray { entry } } })
        .toJson();
}

QByteArray settingOf(ModuleBaseAppRKV &module, const QString &instance, const QString &setting)
{
    ComponentBase *component = module.instance(instance);
    return component ? HostDriver(component).peekBytes(setting) : QByteArray("no such instance");
}

} // namespace

// Setups: the instances of a module with their settings, as JSON a person reads and edits.
class tst_Setup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void readForms_data();
    void readForms();
    void hexFormLoads();
    void badFiles_data();
    void badFiles();
    void notRegularFiles_data();
    void notRegularFiles();
    void sizeLimit_data();
    void sizeLimit();
    void manyProblems_data();
    void manyProblems();
    void duplicateNamesWireTheFirst();
    void valueWithoutTextIsReported();
    void saveFailsAsAWhole();

private:
    QString write(const QString &name, const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Setup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_Setup::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

void tst_Setup::roundTrip_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("bytes"); // written by the host
    QTest::addColumn<QString>("written"); // what a person reads in the file

    QTest::newRow("bool true") << "flag" << hex("01") << "true";
    QTest::newRow("int -2") << "count" << hex("feffffff") << "-2";
    QTest::newRow("int 100000") << "count" << hex("a0860100") << "100000";
    QTest::newRow("int smallest") << "count" << hex("00000080") << "-2147483648";
    QTest::newRow("float 0.1") << "gain" << hex("cdcccc3d") << "0.1";
    QTest::newRow("float largest") << "gain" << hex("ffff7f7f") << "3.4028235e+38";
    QTest::newRow("float negative zero") << "gain" << hex("00000080") << "\"-0\"";
    QTest::newRow("double 0.1") << "ratio" << hex("9a9999999999b93f") << "0.1";
    QTest::newRow("double 0.1 + 0.2")
        << "ratio" << hex("343333333333d33f") << "0.30000000000000004";
    QTest::newRow("double negative zero") << "ratio" << hex("0000000000000080") << "\"-0\"";
    QTest::newRow("QString beyond ASCII, with quotes")
        << "label" << QStringLiteral("Gr\u00fc\u00dfe \"x\"").toUtf8()
        << QStringLiteral("\"Gr\u00fc\u00dfe \\\"x\\\"\"");
    QTest::newRow("QByteArray zero and ff") << "raw" << hex("00ff41") << "\"AP9B\"";
    QTest::newRow("choice by its name") << "choice" << hex("02000000") << "\"High\"";
    QTest::newRow("choice outside its list") << "choice" << hex("07000000") << "7";
}

void tst_Setup::roundTrip()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, written);

    TestModule module;
    ComponentBase *instance = module.createInstance(settingsType, QStringLiteral("S"));
    QVERIFY(instance);
    HostDriver host(instance);
    QVERIFY(host.writeBytes(setting, bytes));
    QVERIFY(host.writeBytes(QStringLiteral("trigger"), hex("01")));
    QMap<QString, QByteArray> before;
    for (const QString &name : settingNames)
        before.insert(name, host.peekBytes(name));
    QCOMPARE(before.value(setting).toHex(' '), bytes.toHex(' '));

    const QString file = m_dir->filePath(QStringLiteral("setup.json"));
    Setup saved(module);
    QVERIFY2(saved.save(file), qPrintable(saved.error()));
    QCOMPARE(saved.problems(), QStringList());

    QFile text(file);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    QVERIFY2(content.contains(QStringLiteral("\"%1\": %2").arg(setting, written)),
             qPrintable(content));
    const QJsonObject json = QJsonDocument::fromJson(content.toUtf8()).object();
    QCOMPARE(json.value("module").toString(), QStringLiteral("testModule"));
    QCOMPARE(json.value("version").toInt(), Setup::version);
    const QJsonArray instances = json.value("instances").toArray();
    QCOMPARE(instances.size(), 1);
    QCOMPARE(instances.at(0)["type"].toString(), QStringLiteral("Settings"));
    QCOMPARE(instances.at(0)["name"].toString(), QStringLiteral("S"));
    // Settings only: the input and the output belong to the data flow.
    QStringList keys = instances.at(0)["settings"].toObject().keys();
    keys.sort();
    QStringList expectedKeys = settingNames;
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);

    module.destroyInstance(instance);
    Setup loaded(module);
    QVERIFY2(loaded.load(file), qPrintable(loaded.error()));
    QCOMPARE(loaded.problems(), QStringList());
    QCOMPARE(loaded.created().size(), 1);
    QCOMPARE(*loaded.created().at(0)->instanceName.valuePtr, QStringLiteral("S"));
    for (const QString &name : settingNames)
        QCOMPARE(settingOf(module, "S", name).toHex(' '), before.value(name).toHex(' '));
    QCOMPARE(settingOf(module, "S", "trigger").toHex(' '), hex("00").toHex(' '));
}

// The forms a person may write a setting in, and those that are refused with a reason.
void tst_Setup::readForms_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused
    QTest::addColumn<QString>("why");

    QTest::newRow("choice by name") << "choice" << QJsonValue("Mid") << hex("01000000") << "";
    QTest::newRow("choice by index") << "choice" << QJsonValue(1) << hex("01000000") << "";
    QTest::newRow("choice by index in text")
        << "choice" << QJsonValue("1") << hex("01000000") << "";
    QTest::newRow("choice name in other case")
        << "choice" << QJsonValue("mid") << QByteArray()
        << "\"mid\" is neither a choice (Low, Mid, High) nor an index";
    QTest::newRow("bool in text") << "flag" << QJsonValue("true") << hex("01") << "";
    QTest::newRow("bool as a number")
        << "flag" << QJsonValue(1) << QByteArray() << "a number is no bool value";
    QTest::newRow("int in text") << "count" << QJsonValue("-7") << hex("f9ffffff") << "";
    QTest::newRow("int 1000000") << "count" << QJsonValue(1000000) << hex("40420f00") << "";
    QTest::newRow("int with a fraction")
        << "count" << QJsonValue(1.5) << QByteArray() << "\"1.5\" is no int";
    QTest::newRow("int beyond its range")
        << "count" << QJsonValue(3e9) << QByteArray() << "\"3000000000\" is out of the int range";
    QTest::newRow("int in exponent form in text")
        << "count" << QJsonValue("1e5") << QByteArray() << "\"1e5\" is no int";
    QTest::newRow("float in text") << "gain" << QJsonValue("0.1") << hex("cdcccc3d") << "";
    QTest::newRow("float beyond its range")
        << "gain" << QJsonValue(1e39) << QByteArray() << "\"1e+39\" is out of the float range";
    QTest::newRow("float nan in text")
        << "gain" << QJsonValue("nan") << QByteArray() << "\"nan\" is no float";
    QTest::newRow("double null") << "ratio" << QJsonValue() << QByteArray()
                                 << "null is no double value";
    QTest::newRow("QString as a number")
        << "label" << QJsonValue(5) << QByteArray() << "a number is no QString value";
    QTest::newRow("QByteArray not base64")
        << "raw" << QJsonValue("AP 9B") << QByteArray() << "\"AP 9B\" is no base64";
    QTest::newRow("QByteArray as a list")
        << "raw" << QJsonValue(QJsonArray()) << QByteArray() << "an array is no QByteArray value";
}

void tst_Setup::readForms()
{
    QFETCH(QString, setting);
    QFETCH(QJsonValue, json);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);

    TestModule module;
    Setup setup(module);
    const QString file = write("setup.json", oneInstance(QJsonObject { { setting, json } }));
    QVERIFY2(setup.load(file), qPrintable(setup.error()));
    QCOMPARE(setup.created().size(), 1);
    if (bytes.isEmpty()) {
        QCOMPARE(setup.problems(),
                 QStringList(QStringLiteral("S: setting \"%1\" skipped: %2").arg(setting, why)));
        // The setting keeps the value the instance was made with.
        Settings fresh(nullptr);
        QCOMPARE(settingOf(module, "S", setting), HostDriver(&fresh).peekBytes(setting));
    } else {
        QCOMPARE(setup.problems(), QStringList());
        QCOMPARE(settingOf(module, "S", setting).toHex(' '), bytes.toHex(' '));
    }
}

// Setups from before the text form: no "version", each setting the hex of its host bytes.
void tst_Setup::hexFormLoads()
{
    const QByteArray old = R"({
        "module": "testModule",
        "instances": [
            {"type": "Settings", "name": "Old", "settings": {
                "flag": "01", "count": "feffffff", "gain": "0000c03f",
                "ratio": "00 00 00 00 00 00 f8 3f", "label": "4772c3bcc39f65", "raw": "00ff41",
                "choice": "02000000"}},
            {"type": "Settings", "name": "Short", "settings": {"count": "3492", "label": ""}}
        ]})";
    TestModule module;
    Setup setup(module);
    QVERIFY2(setup.load(write("old.json", old)), qPrintable(setup.error()));
    QCOMPARE(setup.problems(), QStringList());
    QCOMPARE(setup.created().size(), 2);

    const struct
    {
        const char *instance;
        const char *setting;
        QByteArray bytes;
    } expected[] = {
        { "Old", "flag", hex("01") },
        { "Old", "count", hex("feffffff") },
        { "Old", "gain", hex("0000c03f") },
        { "Old", "ratio", hex("000000000000f83f") },
        { "Old", "label", QStringLiteral("Gr\u00fc\u00dfe").toUtf8() },
        { "Old", "raw", hex("00ff41") },
        { "Old", "choice", hex("02000000") },
        // The bytes go in as a host writes them: two bytes of an int are sign-extended, 34 92
        // is -28108.
        { "Short", "count", hex("3492ffff") },
        { "Short", "label", QByteArray() },
    };
    for (const auto &e : expected) {
        QCOMPARE(settingOf(module, e.instance, e.setting).toHex(' '), e.bytes.toHex(' '));
    }
}

void tst_Setup::badFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // null: there is no file
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("error"); // a part of the error when it does not load
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("values"); // "instance.setting=hex" that loaded

    const QByteArray good = R"({"type": "Settings", "name": "Good", "settings": {"count": 5}})";
    const QStringList goodCount { "Good.count=05000000" };
    const auto setup = [](const QByteArray &instances) {
        return R"({"module": "testModule", "version": 2, "instances": [)" + instances + "]}";
    };

    QTest::newRow("missing file") << QByteArray() << false << "could not read" << QStringList()
                                  << QStringList() << QStringList();
    QTest::newRow("not JSON") << QByteArray("{ not json") << false << "not JSON" << QStringList()
                              << QStringList() << QStringList();
    QTest::newRow("a list at the top")
        << QByteArray("[]") << false << "not a setup: no \"instances\" list" << QStringList()
        << QStringList() << QStringList();
    QTest::newRow("no instances list")
        << QByteArray(R"({"module": "testModule", "version": 2})") << false
        << "not a setup: no \"instances\" list" << QStringList() << QStringList() << QStringList();
    QTest::newRow("instances not a list")
        << QByteArray(R"({"instances": {}})") << false << "not a setup: no \"instances\" list"
        << QStringList() << QStringList() << QStringList();

    QTest::newRow("unknown type") << setup(R"({"type": "Nope", "name": "N"}, )" + good) << true
                                  << "" << QStringList { "N: unknown type \"Nope\", skipped" }
                                  << QStringList { "Good" } << goodCount;
    QTest::newRow("no type") << setup(R"({"name": "N"}, )" + good) << true << ""
                             << QStringList { "N: unknown type \"\", skipped" }
                             << QStringList { "Good" } << goodCount;
    QTest::newRow("an instance that is no object")
        << setup("5, " + good) << true << "" << QStringList { "instance 1: not an object, skipped" }
        << QStringList { "Good" } << goodCount;
    QTest::newRow("unknown setting")
        << setup(R"({"type": "Settings", "name": "Good", "settings": {"volume": 1, "count": 5}})")
        << true << "" << QStringList { "Good: no setting \"volume\", skipped" }
        << QStringList { "Good" } << goodCount;
    QTest::newRow("an input is no setting")
        << setup(
               R"({"type": "Settings", "name": "Good", "settings": {"trigger": true, "count": 5}})")
        << true << "" << QStringList { "Good: no setting \"trigger\", skipped" }
        << QStringList { "Good" } << goodCount;
    QTest::newRow("a value that does not parse") << setup(
        R"({"type": "Settings", "name": "Bad", "settings": {"count": "many", "gain": 0.5}}, )"
        + good) << true << ""
                                                 << QStringList { "Bad: setting \"count\" skipped: "
                                                                  "\"many\" is no int" }
                                                 << QStringList { "Bad", "Good" }
                                                 << QStringList { "Bad.gain=0000003f",
                                                                  "Bad.count=00000000",
                                                                  "Good.count=05000000" };
    QTest::newRow("settings that are no object")
        << setup(R"({"type": "Settings", "name": "Bad", "settings": [1]}, )" + good) << true << ""
        << QStringList { "Bad: \"settings\" is not an object, skipped" }
        << QStringList { "Bad", "Good" } << goodCount;
    QTest::newRow("a name given twice")
        << setup(good + ", " + good) << true << ""
        << QStringList { "Good: the name is given twice in this setup, loaded as Settings1; "
                         "wires that name Good go to the first" }
        << QStringList { "Good", "Settings1" }
        << QStringList { "Good.count=05000000", "Settings1.count=05000000" };
    QTest::newRow("made for another module")
        << QByteArray(R"({"module": "other", "version": 2, "instances": [)" + good + "]}") << true
        << "" << QStringList { "the setup was made for module \"other\"; loading what fits" }
        << QStringList { "Good" } << goodCount;
}

// A file that is no setup fails as a whole; in a setup, whatever is wrong is reported (instance,
// setting, why) and skipped, and everything valid loads.
// Wires name the instances of the file: a name given twice is its first instance's, and one in
// use before the setup loaded follows the instance to its new name.
void tst_Setup::duplicateNamesWireTheFirst()
{
    TestModule module;
    QVERIFY(module.createInstance(settingsType, QStringLiteral("Taken")));
    const QString file = write(QStringLiteral("twice.json"), R"({"instances": [
        {"type": "Settings", "name": "Twin"}, {"type": "Settings", "name": "Twin"},
        {"type": "Settings", "name": "Taken"}, {"type": "Settings", "name": "Taken"},
        {"type": "Settings", "name": "Sink"}],
        "wires": [{"from": "Twin.level", "to": "Sink.trigger"},
                  {"from": "Taken.level", "to": "Sink.trigger"}]})");
    Setup setup(module);
    QVERIFY(setup.load(file));
    QStringList names;
    for (ComponentBase *instance : setup.created())
        names << *instance->instanceName.valuePtr;
    QCOMPARE(names, QStringList({ "Twin", "Settings1", "Settings2", "Settings3", "Sink" }));
    QStringList wires;
    for (const Wire *wire : module.wiring()->wires())
        wires << wire->fromEndpoint() + QStringLiteral(" -> ") + wire->toEndpoint();
    QCOMPARE(wires,
             QStringList({ "Twin.level -> Sink.trigger", "Settings2.level -> Sink.trigger" }));
}

void tst_Setup::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(QString, error);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, created);
    QFETCH(QStringList, values);

    const QString file = content.isNull() ? m_dir->filePath(QStringLiteral("missing.json"))
                                          : write(QStringLiteral("setup.json"), content);
    TestModule module;
    Setup setup(module);
    QCOMPARE(setup.load(file), loads);
    if (loads) {
        QCOMPARE(setup.error(), QString());
    } else {
        QVERIFY2(setup.error().contains(file) && setup.error().contains(error),
                 qPrintable(setup.error()));
    }
    QCOMPARE(setup.problems(), problems);

    QStringList names;
    for (ComponentBase *instance : setup.created())
        names << *instance->instanceName.valuePtr;
    QCOMPARE(names, created);
    QCOMPARE(module.instances().size(), created.size());
    for (const QString &value : values) {
        const QString instance = value.section(QLatin1Char('.'), 0, 0);
        const QString setting = value.section(QLatin1Char('.'), 1).section(QLatin1Char('='), 0, 0);
        const QByteArray bytes = QByteArray::fromHex(value.section(QLatin1Char('='), 1).toLatin1());
        QCOMPARE(settingOf(module, instance, setting).toHex(' '), bytes.toHex(' '));
    }
}

void tst_Setup::notRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file (a FIFO)";
    QTest::newRow("character device") << "zero"
                                      << "not a regular file (a character device)";
    QTest::newRow("socket") << "socket"
                            << "not a regular file (a socket)";
    QTest::newRow("folder") << "folder"
                            << "not a regular file (a folder)";
}

// A path that names no regular file is refused with what it names, without opening it: a FIFO
// would hold the load until a writer came, /dev/zero would be read until memory ran out.
void tst_Setup::notRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    NonRegularFiles files;
    QVERIFY(files.make());
    const QString path = files.path(kind);

    TestModule module;
    Setup setup(module);
    QVERIFY(!setup.load(path));
    QCOMPARE(setup.error(), QStringLiteral("could not read %1: %2").arg(path, reason));
    QCOMPARE(setup.problems(), QStringList());
    QCOMPARE(files.fifoOpens(), 0);
}

void tst_Setup::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("loads");

    QTest::newRow("at the limit") << Setup::maxFileBytes << true;
    QTest::newRow("a byte over") << Setup::maxFileBytes + 1 << false;
    QTest::newRow("100 MiB") << qint64(100) * 1024 * 1024 << false;
}

// A setup padded with spaces to the size: up to the limit it loads, beyond it is refused whole
// with its size and the limit.
void tst_Setup::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, loads);
    const QByteArray setup = oneInstance(QJsonObject { { "count", 5 } });
    const QString path = m_dir->filePath(QStringLiteral("padded.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(setup), qint64(setup.size()));
        // Sparse beyond the setup: the file takes no room, and reads as zero bytes, which JSON
        // does not take; up to the limit it is spaces.
        if (size - setup.size() <= Setup::maxFileBytes) {
            const QByteArray spaces(int(size - setup.size()), ' ');
            QCOMPARE(file.write(spaces), qint64(spaces.size()));
        } else {
            QVERIFY(file.resize(size));
        }
    }
    QCOMPARE(QFileInfo(path).size(), size);

    TestModule module;
    Setup loaded(module);
    QCOMPARE(loaded.load(path), loads);
    if (loads) {
        QCOMPARE(loaded.problems(), QStringList());
        QCOMPARE(settingOf(module, "S", "count").toHex(' '), hex("05000000").toHex(' '));
        return;
    }
    QCOMPARE(loaded.error(),
             QStringLiteral("could not read %1: too large (%2, at most 16 MiB)")
                 .arg(path, size == Setup::maxFileBytes + 1 ? "16.1 MiB" : "100 MiB"));
    QCOMPARE(module.instances().size(), 0);

    // Given as bytes, the same limit holds.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!loaded.loadJson(file.read(Setup::maxFileBytes + 1)));
    QCOMPARE(loaded.error(), QStringLiteral("too large (16.1 MiB, at most 16 MiB)"));
}

void tst_Setup::manyProblems_data()
{
    QTest::addColumn<QByteArray>("entry"); // one entry of "instances", %1 its number
    QTest::addColumn<int>("entries");
    QTest::addColumn<QByteArray>("wire"); // one entry of "wires"
    QTest::addColumn<int>("wires");
    QTest::addColumn<QStringList>("first"); // the first problems
    QTest::addColumn<QString>("last"); // the 100th kept entry's problem
    QTest::addColumn<QString>("more"); // the last line
    QTest::addColumn<int>("created");

    QTest::newRow("5000 unknown types")
        << QByteArray(R"({"type": "Nope", "name": "N%1"})") << 5000 << QByteArray() << 0
        << QStringList { "N1: unknown type \"Nope\", skipped" }
        << "N100: unknown type \"Nope\", skipped"
        << "… and 4900 more problems" << 0;
    QTest::newRow("one problem over") << QByteArray("1") << Setup::maxProblems + 1 << QByteArray()
                                      << 0 << QStringList { "instance 1: not an object, skipped" }
                                      << "instance 100: not an object, skipped"
                                      << "… and 1 more problem" << 0;
    // Beyond the limit entries are not looked at: of a million, 10 000 are.
    QTest::newRow("a million numbers")
        << QByteArray("1") << 1000000 << QByteArray() << 0
        << QStringList { "the setup lists 1000000 instances; the first 10000 are loaded, the rest "
                         "skipped",
                         "instance 1: not an object, skipped" }
        << "instance 99: not an object, skipped"
        << "… and 9901 more problems" << 0;
    QTest::newRow("more instances than a setup makes")
        << QByteArray(R"({"type": "Settings", "name": "S%1"})") << Setup::maxInstances + 5
        << QByteArray() << 0
        << QStringList { "the setup lists 10005 instances; the first 10000 are loaded, the rest "
                         "skipped" }
        << QString() << QString() << Setup::maxInstances;
    // The limit of the wires is told after the problems of the instances, and still kept.
    QTest::newRow("more wires than a setup makes")
        << QByteArray("1") << 200 << QByteArray(R"({"from": "A.x", "to": "B.y"})")
        << Setup::maxWires + 10 << QStringList { "instance 1: not an object, skipped" }
        << "instance 100: not an object, skipped"
        << QStringLiteral("… and %1 more problems").arg(100 + Setup::maxWires) << 0;
}

// A generated setup of many bad entries: the first problems are kept with a count of the rest,
// and what a setup may make is bounded.
void tst_Setup::manyProblems()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, entries);
    QFETCH(QByteArray, wire);
    QFETCH(int, wires);
    QFETCH(QStringList, first);
    QFETCH(QString, last);
    QFETCH(QString, more);
    QFETCH(int, created);

    QByteArray json = R"({"module": "testModule", "version": 2, "instances": [)";
    for (int i = 1; i <= entries; ++i) {
        if (i > 1)
            json += ',';
        json += entry.contains("%1") ? QString::fromLatin1(entry).arg(i).toLatin1() : entry;
    }
    json += ']';
    if (wires > 0) {
        json += R"(, "wires": [)";
        for (int i = 1; i <= wires; ++i) {
            if (i > 1)
                json += ',';
            json += wire;
        }
        json += ']';
    }
    json += '}';
    QVERIFY(json.size() <= Setup::maxFileBytes);

    TestModule module;
    Setup setup(module);
    QVERIFY(setup.load(write(QStringLiteral("many.json"), json)));
    const QStringList problems = setup.problems();
    QCOMPARE(problems.mid(0, first.size()), first);
    QCOMPARE(setup.created().size(), created);
    if (more.isEmpty()) {
        QCOMPARE(problems, first);
        return;
    }
    QCOMPARE(problems.value(Setup::maxProblems - 1), last);
    QCOMPARE(problems.last(), more);
    if (wires > Setup::maxWires) {
        QCOMPARE(problems.size(), Setup::maxProblems + 2);
        QCOMPARE(problems.at(Setup::maxProblems),
                 QStringLiteral("the setup lists %1 wires; the first %2 are made, the rest skipped")
                     .arg(wires)
                     .arg(Setup::maxWires));
    } else {
        QCOMPARE(problems.size(), Setup::maxProblems + 1);
    }
}

void tst_Setup::valueWithoutTextIsReported()
{
    TestModule module;
    ComponentBase *instance = module.createInstance(settingsType, QStringLiteral("S"));
    HostDriver host(instance);
    QVERIFY(host.writeBytes(QStringLiteral("gain"), hex("0000c07f"))); // NaN
    QVERIFY(host.writeBytes(QStringLiteral("count"), hex("05000000")));

    Setup setup(module);
    const QJsonObject json = setup.toJson();
    QCOMPARE(setup.problems(),
             QStringList { "S: setting \"gain\" not saved: NaN and infinities have no text form" });
    const QJsonObject settings = json["instances"].toArray().at(0)["settings"].toObject();
    QVERIFY(!settings.contains("gain"));
    QCOMPARE(settings.value("count"), QJsonValue(5));

    // The rest loads; the setting left out keeps the value a new instance starts with.
    module.destroyInstance(instance);
    QVERIFY(setup.loadJson(QJsonDocument(json).toJson()));
    QCOMPARE(setup.problems(), QStringList());
    QCOMPARE(settingOf(module, "S", "count").toHex(' '), hex("05000000").toHex(' '));
    QCOMPARE(settingOf(module, "S", "gain").toHex(' '), hex("00000000").toHex(' '));
}

void tst_Setup::saveFailsAsAWhole()
{
    TestModule module;
    Setup setup(module);
    const QString file = m_dir->filePath(QStringLiteral("no-such-folder/setup.json"));
    QVERIFY(!setup.save(file));
    QVERIFY2(setup.error().startsWith(QStringLiteral("could not write %1").arg(file)),
             qPrintable(setup.error()));
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(tst_Setup)
#include "tst_setup.moc"
