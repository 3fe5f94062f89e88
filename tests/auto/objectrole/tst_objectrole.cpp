#include <QtTest>

#include "objectbase.h"
#include "objectrole.h"
#include "vyobject.h"

// What an object is to its hosts, from its flags and meta-values: one answer for the wiring, the
// link, the window and setups.
class tst_ObjectRole : public QObject
{
    Q_OBJECT
private slots:
    void roles_data();
    void roles();
    void choices_data();
    void choices();
    void events();
};

void tst_ObjectRole::roles_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("integer"); // the Integer meta-value; -1 for none
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("target");
    QTest::addColumn<int>("readInterval");

    const int input = ObjectBase::Input;
    const int output = ObjectBase::Output;
    const int setting = ObjectBase::SettingRole;
    QTest::newRow("input") << input << -1 << "input" << true << false << true << 0;
    QTest::newRow("output") << output << -1 << "output" << false << true << false << 0;
    QTest::newRow("output read on request")
        << output << 10 << "output" << false << true << false << 10;
    QTest::newRow("output with integer 0")
        << output << 0 << "output" << false << true << false << 0;
    // Not connectable, so no wire starts there; a host still reads it on request.
    QTest::newRow("readable only, read on request")
        << int(ObjectBase::Readable) << 10 << "output" << false << false << false << 10;
    QTest::newRow("setting") << setting << -1 << "setting" << true << false << false << 0;
    // Oscillator's settings that wires may drive.
    QTest::newRow("connectable setting")
        << (setting | ObjectBase::Connectable) << -1 << "setting" << true << false << true << 0;
    // SoundFile's "position": written to seek, published as it plays; no host polls it.
    QTest::newRow("input and output")
        << (input | output) << 10 << "input/output" << true << true << true << 0;
    QTest::newRow("no flags") << 0 << -1 << "internal" << false << false << false << 0;
}

void tst_ObjectRole::roles()
{
    QFETCH(int, flags);
    QFETCH(int, integer);
    QFETCH(QString, role);
    QFETCH(bool, writable);
    QFETCH(bool, source);
    QFETCH(bool, target);
    QFETCH(int, readInterval);

    vyObject<float> object;
    object.flags = quint8(flags);
    if (integer >= 0)
        object.setInteger(integer);
    QCOMPARE(ObjectRole::nameOf(object), role);
    QCOMPARE(ObjectRole::isWritable(object), writable);
    QCOMPARE(ObjectRole::isWireSource(object), source);
    QCOMPARE(ObjectRole::isWireTarget(object), target);
    QCOMPARE(ObjectRole::readIntervalMs(object), readInterval);
}

void tst_ObjectRole::choices_data()
{
    QTest::addColumn<bool>("intValue");
    QTest::addColumn<QStringList>("names"); // null: no StringList meta-value
    QTest::addColumn<bool>("choice");
    QTest::newRow("int with names") << true << QStringList { "sine", "square" } << true;
    QTest::newRow("int without a list") << true << QStringList() << false;
    QTest::newRow("int with an empty list") << true << QStringList {} << false;
    QTest::newRow("a name twice") << true << QStringList { "a", "a" } << false;
    QTest::newRow("an empty name") << true << QStringList { "a", "" } << false;
    QTest::newRow("names on a float") << false << QStringList { "a", "b" } << false;
}

void tst_ObjectRole::choices()
{
    QFETCH(bool, intValue);
    QFETCH(QStringList, names);
    QFETCH(bool, choice);
    vyObject<int> integer;
    vyObject<float> floating;
    ObjectBase &object = intValue ? static_cast<ObjectBase &>(integer) : floating;
    object.flags = ObjectBase::SettingRole;
    if (!names.isEmpty() || QTest::currentDataTag() == QLatin1String("int with an empty list")) {
        object.stringList = names;
        object.setExtFlag(ObjectBase::StringList);
    }
    QCOMPARE(ObjectRole::isChoice(object), choice);
}

// An event is what the component declares of an output; nothing else is one.
void tst_ObjectRole::events()
{
    vyObject<int> key;
    key.flags = ObjectBase::Output;
    QVERIFY(!ObjectRole::isEvent(key));
    key.event = true;
    QVERIFY(ObjectRole::isEvent(key));
    vyObject<bool> trigger;
    trigger.flags = ObjectBase::Input;
    trigger.event = true;
    QVERIFY(!ObjectRole::isEvent(trigger));
}

QTEST_GUILESS_MAIN(tst_ObjectRole)
#include "tst_objectrole.moc"
