#include <QtTest>

#include "componentbase.h"
#include "componentfactory.h"
#include "connectionhelper.h"
#include "globalconsole.h"
#include "hostdriver.h"
#include "modulebaseapprkv.h"

namespace {

QStringList lifecycle;

class Probe : public ComponentBase
{
public:
    explicit Probe(QObject *parent)
        : ComponentBase(QStringLiteral("Probe"), QStringLiteral("a probe"), parent)
    {
        level.name = QStringLiteral("level");
        level.flags |= ObjectBase::Output;
        bindObject(level);
        gain.name = QStringLiteral("gain");
        gain.flags |= ObjectBase::SettingRole;
        bindObject(gain);
    }
    void onCreate() override { lifecycle << QStringLiteral("create:") + *instanceName.valuePtr; }
    void onDestroy() override { lifecycle << QStringLiteral("destroy:") + *instanceName.valuePtr; }
    void objectRequestEvent(QString name) override { events << QStringLiteral("request:") + name; }
    void objectReceiveEvent(QString name) override { events << QStringLiteral("receive:") + name; }
    void objectChangeEvent(QString name) override { events << QStringLiteral("change:") + name; }

    vyObject<double> level;
    vyObject<int> gain;
    QStringList events;
};

// Another type that happens to share the type name, hence the type id.
class ProbeTwin : public ComponentBase
{
public:
    explicit ProbeTwin(QObject *parent)
        : ComponentBase(QStringLiteral("Probe"), QStringLiteral("twin"), parent)
    { }
};

class Other : public ComponentBase
{
public:
    explicit Other(QObject *parent)
        : ComponentBase(parent)
    {
        setName(QStringLiteral("Other"));
    }
};

// Records every publication from its construction on; publishes its description like the tone
// components do.
class Counting : public ComponentBase
{
public:
    explicit Counting(QObject *parent)
        : ComponentBase(parent)
    {
        connect(this, &ComponentBase::published,
                [this](const QString &name) { publications << name; });
        setName(QStringLiteral("Counting"));
        *description.valuePtr = QStringLiteral("counts");
        description.setEvent();
    }
    QStringList publications;
};

} // namespace

class tst_Framework : public QObject
{
    Q_OBJECT
private slots:
    void eventsRouteByName();
    void hostWritesAreTold();
    void bindingRules();
    void typeIdsAreStableAndDistinct();
    void registryRefusesDuplicateTypeId();
    void factoryNamesAndPublishes();
    void hostCreatesAndDestroysInstances();
    void connectionHelperCutsConnections();
    void consoleAndLog();
    void jsonConfigDescribesTypes();
};

void tst_Framework::eventsRouteByName()
{
    Probe probe(nullptr);
    HostDriver host(&probe);
    host.readBytes(QStringLiteral("level"));
    QVERIFY(host.write(QStringLiteral("gain"), 2));
    QVERIFY(host.write(QStringLiteral("gain"), 2));
    QCOMPARE(probe.events,
             QStringList({ "request:level", "receive:gain", "change:gain", "receive:gain" }));
    QVERIFY(host.publications().isEmpty());
    probe.level.setEvent();
    QCOMPARE(host.publishedNames(), QStringList { "level" });
}

// Every host write is told to the hosts once the component has received it, changed or not;
// the component's own changes and publications are not writes.
void tst_Framework::hostWritesAreTold()
{
    Probe probe(nullptr);
    QObject::connect(&probe, &ComponentBase::written,
                     [&probe](const QString &name) { probe.events << "written:" + name; });
    HostDriver host(&probe);
    QVERIFY(host.write(QStringLiteral("gain"), 2));
    QVERIFY(host.write(QStringLiteral("gain"), 2));
    QVERIFY(host.write(QStringLiteral("level"), 0.5)); // an output: nothing is written
    *probe.gain.valuePtr = 3;
    probe.gain.setEvent();
    QCOMPARE(probe.events,
             QStringList({ "receive:gain", "written:gain", "change:gain", "receive:gain",
                           "written:gain" }));

    // A host may end the instance from what it is told: it goes once the event loop runs.
    lifecycle.clear();
    ModuleBaseAppRKV module("m", "127.0.0.1", "8080");
    module.registerComponentType(new Probe(nullptr), &createComponent<Probe>);
    QPointer<ComponentBase> instance
        = module.createInstance(module.componentTypeIds.first(), QStringLiteral("A"));
    QVERIFY(instance);
    QObject::connect(instance, &ComponentBase::written,
                     [&module, &instance] { module.destroyInstance(instance); });
    HostDriver writer(instance);
    QVERIFY(writer.write(QStringLiteral("gain"), 7));
    QVERIFY(module.instances().isEmpty());
    QVERIFY(instance);
    QCOMPARE(static_cast<Probe *>(instance.data())->events,
             QStringList({ "receive:gain", "change:gain" }));
    QTRY_VERIFY(!instance);
    QCOMPARE(lifecycle, QStringList({ "create:A", "destroy:A" }));
}

void tst_Framework::bindingRules()
{
    Probe probe(nullptr);
    QCOMPARE(probe.objects().size(), 2);
    QCOMPARE(probe.objects().at(0)->name, QStringLiteral("level"));
    QCOMPARE(probe.object(QStringLiteral("gain")), &probe.gain);
    QCOMPARE(probe.object(QStringLiteral("Gain")), nullptr);

    vyObject<int> duplicate;
    duplicate.name = QStringLiteral("gain");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot bind object"));
    QVERIFY(!probe.bindObject(duplicate));
    QVERIFY(!duplicate.testExtFlag(ObjectBase::Value));
    {
        vyObject<int> shortLived;
        shortLived.name = QStringLiteral("short");
        QVERIFY(probe.bindObject(shortLived));
        QCOMPARE(probe.objects().size(), 3);
    }
    // An object destroyed before its component leaves the list.
    QCOMPARE(probe.objects().size(), 2);
}

void tst_Framework::typeIdsAreStableAndDistinct()
{
    const QStringList names { "Mouse",      "ToneGenerator",  "Beeper",    "AudioPlayer",
                              "ComPortIO",  "HttpGetRequest", "Keyboard",  "KeyboardArrows",
                              "SerialPort", "HttpRequest",    "KeyEvents", "MouseState",
                              "Oscillator", "SoundFile" };
    QSet<uint> ids;
    for (const QString &name : names)
        ids.insert(ComponentBase::typeIdOf(name));
    QCOMPARE(ids.size(), names.size());
    QVERIFY(!ids.contains(0));
    // FNV-1a of "a", worked out by hand: (2166136261 ^ 0x61) * 16777619 mod 2^32.
    QCOMPARE(ComponentBase::typeIdOf(QStringLiteral("a")), 0xe40c292cu);
    Other other(nullptr);
    QCOMPARE(other.typeId, ComponentBase::typeIdOf(QStringLiteral("Other")));
}

void tst_Framework::registryRefusesDuplicateTypeId()
{
    ModuleBaseAppRKV module("m", "127.0.0.1", "8080");
    QVERIFY(module.registerComponentType(new Probe(nullptr), &createComponent<Probe>));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused component type"));
    QVERIFY(!module.registerComponentType(new ProbeTwin(nullptr), &createComponent<ProbeTwin>));
    QVERIFY(module.registerComponentType(new Other(nullptr), &createComponent<Other>));
    const uint probeId = ComponentBase::typeIdOf("Probe");
    QCOMPARE(module.componentTypeIds, QList<uint>({ probeId, ComponentBase::typeIdOf("Other") }));
    QCOMPARE(module.componentPrototypes.size(), 2);
    QCOMPARE(module.componentFactories.size(), 2);
    QCOMPARE(module.componentPrototypes.value(probeId)->description.value,
             QStringLiteral("a probe"));
    QVERIFY(module.componentFactories.value(probeId) == &createComponent<Probe>);
}

void tst_Framework::factoryNamesAndPublishes()
{
    std::unique_ptr<ComponentBase> unnamed(createComponent<Counting>(QString()));
    QVERIFY(unnamed->instanceName.value.isEmpty());
    QCOMPARE(unnamed->parent(), nullptr);
    QCOMPARE(static_cast<Counting *>(unnamed.get())->publications, QStringList({ "description" }));

    std::unique_ptr<ComponentBase> named(createComponent<Counting>(QStringLiteral("p1")));
    QCOMPARE(*named->instanceName.valuePtr, QStringLiteral("p1"));
    QCOMPARE(static_cast<Counting *>(named.get())->publications,
             QStringList({ "description", "instanceName" }));
}

void tst_Framework::hostCreatesAndDestroysInstances()
{
    lifecycle.clear();
    ModuleBaseAppRKV module("m", "127.0.0.1", "8080");
    module.registerComponentType(new Probe(nullptr), &createComponent<Probe>);
    const uint id = module.componentTypeIds.first();
    ComponentBase *a = module.createInstance(id, QStringLiteral("A"));
    ComponentBase *b = module.createInstance(id, QString());
    QVERIFY(a && b);
    QCOMPARE(*b->instanceName.valuePtr, QStringLiteral("Probe1"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already in use"));
    QCOMPARE(module.createInstance(id, QStringLiteral("A")), nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no component type"));
    QCOMPARE(module.createInstance(id + 1, QStringLiteral("C")), nullptr);
    QCOMPARE(module.instances().size(), 2);

    QPointer<ComponentBase> watchA(a);
    module.destroyInstance(a);
    QVERIFY(watchA.isNull());
    QCOMPARE(lifecycle, QStringList({ "create:A", "create:Probe1", "destroy:A" }));
    QCOMPARE(module.instance(QStringLiteral("Probe1")), b);
}

void tst_Framework::connectionHelperCutsConnections()
{
    QObject sender;
    int calls = 0;
    {
        ConnectionHelper helper;
        helper << QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++calls; });
        helper << QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++calls; });
        sender.setObjectName("a");
        QCOMPARE(calls, 2);
        helper.clear();
        sender.setObjectName("b");
        QCOMPARE(calls, 2);
        helper << QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++calls; });
    }
    sender.setObjectName("c");
    QCOMPARE(calls, 2);
}

void tst_Framework::consoleAndLog()
{
    QSignalSpy lines(GlobalConsole::instance(), &GlobalConsole::lineWritten);
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
    GlobalConsole::writeLine(QStringLiteral("hello"), time);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("hello"));
    QCOMPARE(GlobalConsole::instance()->lines().last(),
             QStringLiteral("2026-01-02 03:04:05.006 hello"));
    // A name with a newline (from a setup or a remote create) cannot forge a line of its own.
    GlobalConsole::writeLine(QStringLiteral("Keys\n2026-01-02 03:04:05.006 forged\t\x7f: a"), time);
    QCOMPARE(GlobalConsole::instance()->lines().last(),
             QStringLiteral("2026-01-02 03:04:05.006 Keys\\x0a2026-01-02 03:04:05.006 "
                            "forged\\x09\\x7f: a"));
    QCOMPARE(lines.last().at(0).toString(),
             QStringLiteral("Keys\n2026-01-02 03:04:05.006 forged\t\x7f: a"));
    for (int i = 0; i < GlobalConsole::maxLines + 5; ++i)
        GlobalConsole::writeLine(QString::number(i), time);
    QCOMPARE(GlobalConsole::instance()->lines().size(), GlobalConsole::maxLines);

    Probe probe(nullptr);
    QSignalSpy logged(&probe, &ComponentBase::lineLogged);
    for (int i = 0; i < ComponentBase::maxLogLines + 3; ++i)
        probe.log(QString::number(i));
    QCOMPARE(logged.size(), ComponentBase::maxLogLines + 3);
    QCOMPARE(probe.logLines().size(), ComponentBase::maxLogLines);
    QCOMPARE(probe.logLines().first(), QStringLiteral("3"));
}

void tst_Framework::jsonConfigDescribesTypes()
{
    ModuleBaseAppRKV module("mod", "127.0.0.1", "8080");
    module.setIcon(":/images/x.png");
    module.registerComponentType(new Probe(nullptr), &createComponent<Probe>);
    const QJsonObject config = module.getJsonConfig();
    QCOMPARE(config["name"].toString(), QStringLiteral("mod"));
    QCOMPARE(config["port"].toString(), QStringLiteral("8080"));
    const QJsonObject type = config["components"].toArray().at(0).toObject();
    QCOMPARE(type["name"].toString(), QStringLiteral("Probe"));
    QCOMPARE(type["description"].toString(), QStringLiteral("a probe"));
    const QJsonArray objects = type["objects"].toArray();
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(1).toObject()["name"].toString(), QStringLiteral("gain"));
    QCOMPARE(objects.at(1).toObject()["type"].toString(), QStringLiteral("int"));
    QCOMPARE(objects.at(1).toObject()["flags"].toInt(), 0xE);
}

QTEST_GUILESS_MAIN(tst_Framework)
#include "tst_framework.moc"
