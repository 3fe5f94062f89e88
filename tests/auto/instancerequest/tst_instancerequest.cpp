#include <QtTest>

#include <QJsonDocument>

#include "componentbase.h"
#include "componentfactory.h"
#include "instancerequest.h"
#include "modulebaseapprkv.h"

namespace {

class Knob : public ComponentBase
{
public:
    explicit Knob(QObject *parent)
        : ComponentBase(QStringLiteral("Knob"), QStringLiteral("a setting and an input"), parent)
    {
        registerObject(gain, QStringLiteral("gain"), ObjectBase::SettingRole);
        registerObject(trigger, QStringLiteral("trigger"), ObjectBase::Input);
    }
    vyObject<float> gain;
    vyObject<bool> trigger;
};

class TestModule : public ModuleBaseAppRKV
{
public:
    TestModule()
        : ModuleBaseAppRKV(QStringLiteral("testModule"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("8080"))
    {
        registerComponentType(new Knob(nullptr), &createComponent<Knob>);
        createInstance(ComponentBase::typeIdOf(QStringLiteral("Knob")), QStringLiteral("Taken"));
    }
};

} // namespace

// One rule for an instance asked for as {type, name, settings}, whether a setup or a controller
// asks: refused for an unknown type (and for a name in use, when the caller refuses those), made
// for the rest, with every part it skips told.
class tst_InstanceRequest : public QObject
{
    Q_OBJECT
private slots:
    void make_data();
    void make();
};

void tst_InstanceRequest::make_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("settings"); // JSON; empty: none given
    QTest::addColumn<bool>("refuseNameInUse");
    QTest::addColumn<QString>("made"); // the instance's name; empty: refused
    QTest::addColumn<QString>("why");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<float>("gain");

    QTest::newRow("made with its settings") << "Knob"
                                            << "K" << QByteArray(R"({"gain": 2.5})") << false << "K"
                                            << "" << QStringList() << 2.5f;
    QTest::newRow("a free name for none") << "Knob"
                                          << "" << QByteArray() << false << "Knob1"
                                          << "" << QStringList() << 0.0f;
    QTest::newRow("unknown type") << "Toaster"
                                  << "T" << QByteArray() << false << ""
                                  << "unknown type \"Toaster\"" << QStringList() << 0.0f;
    QTest::newRow("a name in use, refused")
        << "Knob"
        << "Taken" << QByteArray() << true << ""
        << "the instance name \"Taken\" is in use" << QStringList() << 0.0f;
    QTest::newRow("a name in use, a free one instead")
        << "Knob"
        << "Taken" << QByteArray(R"({"gain": 1})") << false << "Knob1"
        << "" << QStringList { "Taken: the name is in use, loaded as Knob1" } << 1.0f;
    QTest::newRow("settings that are no object")
        << "Knob"
        << "K" << QByteArray("[1]") << true << "K"
        << "" << QStringList { "K: \"settings\" is not an object, skipped" } << 0.0f;
    QTest::newRow("an input is no setting, a value that does not parse")
        << "Knob"
        << "K" << QByteArray(R"({"trigger": true, "gain": "loud", "nope": 1})") << true << "K"
        << ""
        << QStringList { "K: no setting \"nope\", skipped",
                         "K: setting \"gain\" skipped: \"loud\" is no float",
                         "K: no setting \"trigger\", skipped" }
        << 0.0f;
}

void tst_InstanceRequest::make()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, settings);
    QFETCH(bool, refuseNameInUse);
    QFETCH(QString, made);
    QFETCH(QString, why);
    QFETCH(QStringList, problems);
    QFETCH(float, gain);

    TestModule module;
    InstanceRequest request;
    request.type = type;
    request.name = name;
    if (!settings.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + settings + "]");
        request.settings = doc.array().at(0);
    }
    QStringList told;
    QString refusal;
    ComponentBase *instance
        = request.make(module,
                       refuseNameInUse ? InstanceRequest::NameInUse::Refuse
                                       : InstanceRequest::NameInUse::GetFreeName,
                       &told, &refusal);
    QCOMPARE(refusal, why);
    told.sort();
    problems.sort();
    QCOMPARE(told, problems);
    if (made.isEmpty()) {
        QVERIFY(!instance);
        QCOMPARE(module.instances().size(), 1);
        return;
    }
    QVERIFY(instance);
    QCOMPARE(*instance->instanceName.valuePtr, made);
    QCOMPARE(*static_cast<Knob *>(instance)->gain.valuePtr, gain);
}

QTEST_GUILESS_MAIN(tst_InstanceRequest)
#include "tst_instancerequest.moc"
