#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>

#include "componentbase.h"
#include "componentfactory.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "modulebaseapprkv.h"
#include "mouse.h"
#include "objectrole.h"
#include "setup.h"
#include "valuetext.h"
#include "wire.h"
#include "wiring.h"

namespace {

// What every node saw, in order, across all nodes: "B.in receive 5", "B.in change 5".
QStringList journal;

QString textOf(const ObjectBase &object)
{
    QString text;
    if (!ValueText::toText(object.typeCode, object.peekValue(), &text))
        text = QStringLiteral("(no text)");
    return text;
}

// A component with one object of each role the wiring cares about. "level" is filled only when
// read (its Integer meta-value asks for a read every 10 ms), as the cursor position is.
class Node : public ComponentBase
{
public:
    explicit Node(QObject *parent = nullptr)
        : ComponentBase(QStringLiteral("Node"), QStringLiteral("a node of test wires"), parent)
    {
        registerObject(out, QStringLiteral("out"), ObjectBase::Output);
        registerObject(text, QStringLiteral("text"), ObjectBase::Output);
        registerObject(ratio, QStringLiteral("ratio"), ObjectBase::Output);
        registerObject(level, QStringLiteral("level"), ObjectBase::Output);
        level.setInteger(10);
        registerObject(in, QStringLiteral("in"), ObjectBase::Input);
        registerObject(count, QStringLiteral("count"), ObjectBase::Input);
        registerObject(word, QStringLiteral("word"), ObjectBase::Input);
        registerObject(gain, QStringLiteral("gain"), ObjectBase::SettingRole);
        registerObject(trim, QStringLiteral("trim"),
                       ObjectBase::SettingRole | ObjectBase::Connectable);
    }

    QString name() const { return *instanceName.valuePtr; }

    void publish(int value)
    {
        *out.valuePtr = value;
        out.setEvent();
    }
    void publishText(const QString &value)
    {
        *text.valuePtr = value;
        text.setEvent();
    }
    void publishRatio(float value)
    {
        *ratio.valuePtr = value;
        ratio.setEvent();
    }

    void objectRequestEvent(QString objectName) override
    {
        if (objectName == QLatin1String("level")) {
            ++levelReads;
            *level.valuePtr = reading;
            level.setEvent();
        }
    }
    void objectReceiveEvent(QString objectName) override
    {
        journal << QStringLiteral("%1.%2 receive %3")
                       .arg(name(), objectName, textOf(*object(objectName)));
    }
    void objectChangeEvent(QString objectName) override
    {
        journal << QStringLiteral("%1.%2 change %3")
                       .arg(name(), objectName, textOf(*object(objectName)));
        if (onChange)
            onChange(objectName);
    }

    vyObject<int> out;
    vyObject<QString> text;
    vyObject<float> ratio;
    vyObject<float> level;
    vyObject<float> in;
    vyObject<int> count;
    vyObject<QString> word;
    vyObject<int> gain;
    // A setting that wires may also write, as those of Oscillator.
    vyObject<float> trim;

    float reading = 0;
    int levelReads = 0;
    std::function<void(const QString &)> onChange;
};

// A module of nodes plus the real types that need no device offscreen.
class TestModule : public ModuleBaseAppRKV
{
public:
    TestModule()
        : ModuleBaseAppRKV(QStringLiteral("wiringtest"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("0"))
    {
        registerComponentType(new Node, &createComponent<Node>);
        registerComponentType(new Mouse, &createComponent<Mouse>);
        registerComponentType(new Keyboard, &createComponent<Keyboard>);
        registerComponentType(new KeyboardArrows, &createComponent<KeyboardArrows>);
    }

    Node *node(const QString &name)
    {
        return static_cast<Node *>(
            createInstance(ComponentBase::typeIdOf(QStringLiteral("Node")), name));
    }
    ComponentBase *make(const QString &type, const QString &name)
    {
        return createInstance(ComponentBase::typeIdOf(type), name);
    }
    Wire *wire(const QString &from, const QString &to)
    {
        QString why;
        Wire *w = wiring()->connectEndpoints(from, to, &why);
        if (!w)
            qWarning("%s -> %s: %s", qPrintable(from), qPrintable(to), qPrintable(why));
        return w;
    }
    QStringList wireList() const
    {
        QStringList out;
        for (const Wire *w : wiring()->wires())
            out << w->fromEndpoint() + QStringLiteral(" -> ") + w->toEndpoint();
        return out;
    }
};

QJsonObject setupWith(const QJsonArray &wires)
{
    const QJsonArray instances { QJsonObject { { "type", "Node" }, { "name", "A" } },
                                 QJsonObject { { "type", "Node" }, { "name", "B" } } };
    return QJsonObject {
        { "module", "wiringtest" }, { "version", 2 }, { "instances", instances }, { "wires", wires }
    };
}

} // namespace

Q_DECLARE_METATYPE(Wire *)

// Wires between instances of one module, driven as a host drives them: values published by
// outputs arrive at inputs as host writes. Runs offscreen; the real components used here touch no
// device (the offscreen cursor is private to the process).
class tst_Wiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Wire *>(); }
    void init() { journal.clear(); }

    void deliveryIsAHostWrite();
    void deliversIntoARealComponent();
    void connectableSettingIsAnInput();
    void fanOutAndFanInInWireOrder();
    void synchronousCycleEndsAfterOneRound();
    void cycleThroughTheEventLoopRunsOn();
    void refusedValuesAreCounted_data();
    void refusedValuesAreCounted();
    void rolesRefused_data();
    void rolesRefused();
    void instanceRemovalRemovesItsWires();
    void removalInsideADelivery_data();
    void removalInsideADelivery();
    void removalInsideAHostDelivery_data();
    void removalInsideAHostDelivery();
    void setupRoundTripKeepsWires();
    void setupWithBadWires_data();
    void setupWithBadWires();
    void pollingDeliversOnlyOnChange();
};

void tst_Wiring::deliveryIsAHostWrite()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    QSignalSpy aPublished(a, &ComponentBase::published);
    QSignalSpy bPublished(b, &ComponentBase::published);
    Wire *wire = module.wire("A.out", "B.in");
    QVERIFY(wire);

    a->publish(5);
    QCOMPARE(journal, QStringList({ "B.in receive 5", "B.in change 5" }));
    QCOMPARE(b->in.peekValue().toHex(), QByteArray("0000a040")); // 5.0f
    QCOMPARE(wire->lastValue().toHex(), QByteArray("0000a040"));
    QCOMPARE(wire->delivered(), quint64(1));
    QCOMPARE(wire->refused(), quint64(0));
    QVERIFY(wire->lastProblem().isEmpty());
    // The source still tells its host; the written input does not publish.
    QCOMPARE(aPublished.count(), 1);
    QCOMPARE(bPublished.count(), 0);

    // The same value again is written again: a receive event without a change.
    journal.clear();
    a->publish(5);
    QCOMPARE(journal, QStringList({ "B.in receive 5" }));
    QCOMPARE(wire->delivered(), quint64(2));

    // Publishing another output of the source delivers nothing on this wire.
    journal.clear();
    a->publishText("other");
    QCOMPARE(journal, QStringList());
    QCOMPARE(wire->delivered(), quint64(2));
}

void tst_Wiring::deliversIntoARealComponent()
{
    TestModule module;
    Node *a = module.node("A");
    QVERIFY(module.make("Mouse", "Pointer"));
    QVERIFY(module.wire("A.out", "Pointer.input_x"));
    QVERIFY(module.wire("A.text", "Pointer.input_y"));
    QCursor::setPos(10, 20);

    a->publish(123);
    QCOMPARE(QCursor::pos(), QPoint(123, 20));
    a->publishText("45.9");
    QCOMPARE(QCursor::pos(), QPoint(123, 45));
}

// A setting marked connectable takes wires (and stays a setting); it feeds none.
void tst_Wiring::connectableSettingIsAnInput()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    QVERIFY(ObjectRole::isWireTarget(b->trim));
    QVERIFY(!ObjectRole::isWireSource(b->trim));
    QVERIFY(!ObjectRole::isWireTarget(b->gain));
    QVERIFY(module.wire("A.out", "B.trim"));
    a->publish(7);
    QCOMPARE(*b->trim.valuePtr, 7.0f);
    QVERIFY(!module.wire("B.trim", "A.in"));
}

void tst_Wiring::fanOutAndFanInInWireOrder()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    Node *c = module.node("C");
    module.node("D");
    // Made in another order than the instances: delivery follows the wires.
    QVERIFY(module.wire("A.out", "C.in"));
    QVERIFY(module.wire("A.out", "B.word"));
    QVERIFY(module.wire("A.out", "B.in"));

    a->publish(-7);
    QCOMPARE(journal,
             QStringList({ "C.in receive -7", "C.in change -7", "B.word receive -7",
                           "B.word change -7", "B.in receive -7", "B.in change -7" }));

    // Two outputs into one input: each write lands, the last one stays.
    QVERIFY(module.wire("B.text", "D.count"));
    QVERIFY(module.wire("C.out", "D.count"));
    journal.clear();
    b->publishText("12");
    c->publish(34);
    b->publishText("56");
    QCOMPARE(journal,
             QStringList({ "D.count receive 12", "D.count change 12", "D.count receive 34",
                           "D.count change 34", "D.count receive 56", "D.count change 56" }));
}

// A's output feeds B, B's output feeds A, and each passes on what it gets plus one: the round
// that comes back to the first wire while it is still delivering stops there.
void tst_Wiring::synchronousCycleEndsAfterOneRound()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    Wire *ab = module.wire("A.out", "B.in");
    Wire *ba = module.wire("B.out", "A.in");
    QVERIFY(ab && ba);
    for (Node *n : { a, b })
        n->onChange = [n](const QString &) { n->publish(int(*n->in.valuePtr) + 1); };

    a->publish(1);
    QCOMPARE(journal,
             QStringList({ "B.in receive 1", "B.in change 1", "A.in receive 2", "A.in change 2" }));
    QCOMPARE(*a->out.valuePtr, 3);
    QCOMPARE(ab->delivered(), quint64(1));
    QCOMPARE(ba->delivered(), quint64(1));
    QCOMPARE(ab->cyclesCut(), quint64(1));
    QCOMPARE(ba->cyclesCut(), quint64(0));
    QVERIFY2(ab->lastProblem().contains("cycle") && ab->lastProblem().contains("A.out"),
             qPrintable(ab->lastProblem()));
    QVERIFY(ba->lastProblem().isEmpty());

    // The next round runs the same way.
    journal.clear();
    a->publish(10);
    QCOMPARE(
        journal,
        QStringList({ "B.in receive 10", "B.in change 10", "A.in receive 11", "A.in change 11" }));
    QCOMPARE(ab->cyclesCut(), quint64(2));
}

// A loop that passes through the event loop is no synchronous cycle: it runs on, and its wires
// show their rate.
void tst_Wiring::cycleThroughTheEventLoopRunsOn()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    Wire *ab = module.wire("A.out", "B.in");
    Wire *ba = module.wire("B.out", "A.in");
    QVERIFY(ab && ba);
    for (Node *n : { a, b }) {
        n->onChange = [n](const QString &) {
            QTimer::singleShot(1, n, [n] { n->publish(int(*n->in.valuePtr) + 1); });
        };
    }

    a->publish(1);
    QTRY_VERIFY(ab->delivered() > 20 && ba->delivered() > 20);
    QCOMPARE(ab->cyclesCut(), quint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(ab->rate() > 0, 10000);

    // Without the way back the loop ends, and the rate with it.
    module.wiring()->removeWire(ba);
    QTRY_COMPARE_WITH_TIMEOUT(ab->rate(), 0.0, 10000);
}

void tst_Wiring::refusedValuesAreCounted_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("problem");

    QTest::newRow("text 12x into a float") << "B.in"
                                           << "\"12x\"";
    QTest::newRow("NaN into an int") << "B.count"
                                     << "NaN";
    QTest::newRow("NaN into a text") << "B.word"
                                     << "NaN";
}

// A refused value leaves the input alone; the next good one goes through.
void tst_Wiring::refusedValuesAreCounted()
{
    QFETCH(QString, to);
    QFETCH(QString, problem);

    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    const QString from = to == QLatin1String("B.in") ? "A.text" : "A.ratio";
    Wire *wire = module.wire(from, to);
    QVERIFY(wire);
    const QByteArray before = b->object(to.mid(2))->peekValue();

    const auto publishBad = [&] {
        if (from == QLatin1String("A.text"))
            a->publishText("12x");
        else
            a->publishRatio(std::numeric_limits<float>::quiet_NaN());
    };
    publishBad();
    publishBad();
    QCOMPARE(journal, QStringList());
    QCOMPARE(b->object(to.mid(2))->peekValue(), before);
    QCOMPARE(wire->refused(), quint64(2));
    QCOMPARE(wire->delivered(), quint64(0));
    QVERIFY2(wire->lastProblem().contains(problem), qPrintable(wire->lastProblem()));

    if (from == QLatin1String("A.text"))
        a->publishText("2.5");
    else
        a->publishRatio(2.5f);
    QCOMPARE(wire->delivered(), quint64(1));
    QCOMPARE(wire->refused(), quint64(2));
    QCOMPARE(journal.size(), 2);
    QVERIFY2(journal.first().startsWith(to + " receive 2"), qPrintable(journal.first()));
}

void tst_Wiring::rolesRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("why");

    QTest::newRow("an output as target") << "A.out"
                                         << "B.out"
                                         << "out is not an input";
    QTest::newRow("an input as source") << "A.in"
                                        << "B.in"
                                        << "in is not an output";
    QTest::newRow("a setting as source") << "A.gain"
                                         << "B.in"
                                         << "gain is not an output";
    QTest::newRow("a setting as target") << "A.out"
                                         << "B.gain"
                                         << "gain is not an input";
    QTest::newRow("the same pair again") << "A.out"
                                         << "B.count"
                                         << "A.out feeds B.count already";
    QTest::newRow("no such object") << "A.nothing"
                                    << "B.in"
                                    << "A has no object \"nothing\"";
    QTest::newRow("no such target object") << "A.out"
                                           << "B.Count"
                                           << "B has no object \"Count\"";
    QTest::newRow("no such instance") << "Z.out"
                                      << "B.in"
                                      << "no instance \"Z\"";
    QTest::newRow("no dot") << "Aout"
                            << "B.in"
                            << "an end is written Instance.object";
    QTest::newRow("no instance name") << ".out"
                                      << "B.in"
                                      << "an end is written Instance.object";
    QTest::newRow("cursor position as target") << "A.out"
                                               << "Pointer.x"
                                               << "x is not an input";
    QTest::newRow("cursor input as source") << "Pointer.input_x"
                                            << "B.in"
                                            << "input_x is not an output";
    QTest::newRow("key setting as target") << "A.out"
                                           << "Arrows.AcceptWASD"
                                           << "AcceptWASD is not an input";
}

void tst_Wiring::rolesRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, why);

    TestModule module;
    module.node("A");
    module.node("B");
    QVERIFY(module.make("Mouse", "Pointer"));
    QVERIFY(module.make("KeyboardArrows", "Arrows"));
    QVERIFY(module.wire("A.out", "B.count"));
    QSignalSpy added(module.wiring(), &Wiring::wireAdded);

    QString reason;
    QCOMPARE(module.wiring()->connectEndpoints(from, to, &reason), nullptr);
    QCOMPARE(reason, why);
    QCOMPARE(module.wireList(), QStringList({ "A.out -> B.count" }));
    QCOMPARE(added.count(), 0);
}

void tst_Wiring::instanceRemovalRemovesItsWires()
{
    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    module.node("C");
    module.node("Idle");
    for (const auto &[from, to] : { std::pair("A.out", "B.in"), std::pair("B.out", "C.in"),
                                    std::pair("A.out", "C.count"), std::pair("C.out", "A.in") })
        QVERIFY(module.wire(from, to));
    QSignalSpy removed(module.wiring(), &Wiring::wireRemoved);
    QSignalSpy instanceWires(module.wiring(), &Wiring::instanceWiresRemoved);
    const QList<Wire *> ofB = module.wiring()->wiresOf(b);
    QCOMPARE(ofB.size(), 2);

    module.destroyInstance(b);
    QCOMPARE(module.wireList(), QStringList({ "A.out -> C.count", "C.out -> A.in" }));
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(0).at(0).value<Wire *>(), ofB.at(0));
    QCOMPARE(removed.at(1).at(0).value<Wire *>(), ofB.at(1));
    QCOMPARE(instanceWires.count(), 1);
    QCOMPARE(instanceWires.at(0).at(0).toString(), QStringLiteral("B"));
    QCOMPARE(instanceWires.at(0).at(1).toInt(), 2);

    // The remaining wires work; an instance without wires goes without a word.
    a->publish(3);
    QCOMPARE(journal, QStringList({ "C.count receive 3", "C.count change 3" }));
    module.destroyInstance(module.instance("Idle"));
    QCOMPARE(instanceWires.count(), 1);
}

void tst_Wiring::removalInsideADelivery_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QStringList>("wiresLeft");
    QTest::addColumn<bool>("cReceives");

    // A.out feeds B.in, then C.in; B's change handler removes something.
    QTest::newRow("the source instance") << "instance A" << QStringList() << false;
    QTest::newRow("the later target instance")
        << "instance C" << QStringList({ "A.out -> B.in" }) << false;
    QTest::newRow("the later wire")
        << "wire A.out -> C.in" << QStringList({ "A.out -> B.in" }) << false;
    QTest::newRow("the delivering wire")
        << "wire A.out -> B.in" << QStringList({ "A.out -> C.in" }) << true;
}

// What a delivery removes is gone for the rest of the round: no removed wire delivers and no
// wire is left pointing at an ended instance. The sanitizer build checks that nothing freed is
// touched on the way back up.
void tst_Wiring::removalInsideADelivery()
{
    QFETCH(QString, removed);
    QFETCH(QStringList, wiresLeft);
    QFETCH(bool, cReceives);

    TestModule module;
    Node *a = module.node("A");
    Node *b = module.node("B");
    module.node("C");
    Wire *toB = module.wire("A.out", "B.in");
    Wire *toC = module.wire("A.out", "C.in");
    QVERIFY(toB && toC);
    b->onChange = [&](const QString &) {
        if (removed == QLatin1String("instance A"))
            module.destroyInstance(module.instance("A"));
        else if (removed == QLatin1String("instance C"))
            module.destroyInstance(module.instance("C"));
        else
            module.wiring()->removeWire(removed.endsWith("C.in") ? toC : toB);
    };

    a->publish(1);
    QCOMPARE(module.wireList(), wiresLeft);
    QCOMPARE(journal.contains("C.in receive 1"), cReceives);
    QCOMPARE(journal.mid(0, 2), QStringList({ "B.in receive 1", "B.in change 1" }));

    // Later rounds see only what is left.
    if (Node *source = static_cast<Node *>(module.instance("A"))) {
        b->onChange = nullptr;
        journal.clear();
        source->publish(2);
        QStringList expected;
        for (const QString &w : wiresLeft) {
            const QString target = w.section(QStringLiteral(" -> "), 1);
            expected << target + " receive 2" << target + " change 2";
        }
        QCOMPARE(journal, expected);
    }
}

void tst_Wiring::removalInsideAHostDelivery_data()
{
    QTest::addColumn<QString>("removed");

    // A.out feeds B.in, B.out feeds C.in; the wire A.out -> B.in is delivered by the host.
    QTest::newRow("the wire, by its target") << "by B";
    QTest::newRow("the wire, by a round it set off") << "by C";
    QTest::newRow("its source instance") << "instance A";
}

// A host may deliver a wire's current value itself (Wire::deliver). What that delivery removes,
// the delivering wire included, is gone afterwards, and nothing freed is touched on the way back.
void tst_Wiring::removalInsideAHostDelivery()
{
    QFETCH(QString, removed);

    TestModule module;
    module.node("A");
    Node *b = module.node("B");
    Node *c = module.node("C");
    Wire *wire = module.wire("A.out", "B.in");
    QVERIFY(wire && module.wire("B.out", "C.in"));
    b->onChange = [&](const QString &) {
        if (removed == QLatin1String("by B"))
            module.wiring()->removeWire(wire);
        else if (removed == QLatin1String("instance A"))
            module.destroyInstance(module.instance("A"));
        else
            b->publish(9);
    };
    c->onChange = [&](const QString &) { module.wiring()->removeWire(wire); };

    *static_cast<Node *>(module.instance("A"))->out.valuePtr = 5;
    QVERIFY(wire->deliver());
    QCOMPARE(journal.mid(0, 2), QStringList({ "B.in receive 5", "B.in change 5" }));
    QVERIFY(!module.wireList().contains("A.out -> B.in"));

    // The wiring goes on working.
    if (removed != QLatin1String("instance A")) {
        journal.clear();
        b->onChange = nullptr;
        b->publish(7);
        QCOMPARE(journal, QStringList({ "C.in receive 7", "C.in change 7" }));
    }
}

void tst_Wiring::setupRoundTripKeepsWires()
{
    TestModule first;
    first.node("A");
    first.node("B");
    first.node("C");
    QVERIFY(first.make("Keyboard", "Keys"));
    QVERIFY(first.make("Mouse", "Pointer"));
    const QStringList wires { "C.out -> A.in", "A.out -> B.in", "B.text -> C.word",
                              "Keys.key -> Pointer.input_x", "A.ratio -> B.in" };
    for (const QString &w : wires)
        QVERIFY(first.wire(w.section(" -> ", 0, 0), w.section(" -> ", 1)));

    const QJsonObject json = Setup(first).toJson();
    QJsonArray expected;
    for (const QString &w : wires)
        expected.append(
            QJsonObject { { "from", w.section(" -> ", 0, 0) }, { "to", w.section(" -> ", 1) } });
    QCOMPARE(json.value("wires").toArray(), expected);

    TestModule second;
    Setup loading(second);
    QVERIFY(loading.loadJson(QJsonDocument(json).toJson()));
    QCOMPARE(loading.problems(), QStringList());
    QCOMPARE(loading.wiresMade(), wires.size());
    QCOMPARE(second.wireList(), wires);

    // The loaded wires deliver (the journal so far holds the settings the load wrote).
    journal.clear();
    static_cast<Node *>(second.instance("A"))->publish(4);
    QCOMPARE(journal, QStringList({ "B.in receive 4", "B.in change 4" }));
}

void tst_Wiring::setupWithBadWires_data()
{
    QTest::addColumn<QJsonValue>("wires");
    QTest::addColumn<QStringList>("good");
    QTest::addColumn<QStringList>("problems");

    const auto w = [](const char *from, const char *to) {
        return QJsonObject { { "from", from }, { "to", to } };
    };
    QTest::newRow("one of each fault")
        << QJsonValue(QJsonArray {
               w("A.out", "B.in"),
               w("Z.out", "B.in"),
               w("A.nothing", "B.in"),
               w("A.in", "B.in"),
               w("A.out", "B.gain"),
               QJsonObject { { "from", "A.out" } },
               QJsonValue("A.out -> B.count"),
               w("Aout", "B.count"),
               w("A.out", "B.in"),
               w("A.out", "Old.in"),
               w("A.text", "B.word"),
           })
        << QStringList({ "A.out -> B.in", "A.text -> B.word" })
        << QStringList({
               "wire 2 (Z.out -> B.in): no instance \"Z\" in this setup, skipped",
               "wire 3 (A.nothing -> B.in): A has no object \"nothing\", skipped",
               "wire 4 (A.in -> B.in): in is not an output, skipped",
               "wire 5 (A.out -> B.gain): gain is not an input, skipped",
               "wire 6 (A.out -> ): needs \"from\" and \"to\", skipped",
               "wire 7 ( -> ): needs \"from\" and \"to\", skipped",
               "wire 8 (Aout -> B.count): an end is written Instance.object, skipped",
               "wire 9 (A.out -> B.in): A.out feeds B.in already, skipped",
               "wire 10 (A.out -> Old.in): no instance \"Old\" in this setup, skipped",
           });
    QTest::newRow("wires not a list")
        << QJsonValue(QJsonObject { { "from", "A.out" }, { "to", "B.in" } }) << QStringList()
        << QStringList({ "\"wires\" is not a list, no wire was made" });
}

// Every wire that cannot be made is reported once, with its place in the list; the instances and
// the other wires load. "Old" is an instance the module had before: the setup cannot name it.
void tst_Wiring::setupWithBadWires()
{
    QFETCH(QJsonValue, wires);
    QFETCH(QStringList, good);
    QFETCH(QStringList, problems);

    TestModule module;
    module.node("Old");
    QJsonObject json = setupWith(QJsonArray());
    json.insert("wires", wires);
    Setup setup(module);
    QVERIFY(setup.loadJson(QJsonDocument(json).toJson()));
    QCOMPARE(setup.created().size(), 2);
    QCOMPARE(setup.problems(), problems);
    QCOMPARE(setup.wiresMade(), good.size());
    QCOMPARE(module.wireList(), good);
}

// "level" is read every 10 ms while wired. A read that gives the bytes of the last one delivers
// nothing; a read that gives new bytes delivers them once.
void tst_Wiring::pollingDeliversOnlyOnChange()
{
    TestModule module;
    Node *a = module.node("A");
    Node *c = module.node("C");
    module.node("B");
    a->reading = 3;
    c->reading = 1;
    Wire *wire = module.wire("A.level", "B.in");
    QVERIFY(wire);
    QVERIFY(module.wire("C.level", "B.word"));
    QCOMPARE(ObjectRole::readIntervalMs(a->level), 10);
    QCOMPARE(ObjectRole::readIntervalMs(a->out), 0);

    QTRY_VERIFY(journal.contains("B.in change 3"));
    // Several more reads of the same value.
    int reads = a->levelReads;
    QTRY_VERIFY(a->levelReads >= reads + 5);
    QCOMPARE(wire->delivered(), quint64(1));
    QCOMPARE(journal.count("B.in receive 3"), 1);

    a->reading = 4;
    QTRY_VERIFY(journal.contains("B.in change 4"));
    reads = a->levelReads;
    QTRY_VERIFY(a->levelReads >= reads + 5);
    QCOMPARE(wire->delivered(), quint64(2));
    QCOMPARE(journal.count("B.in receive 4"), 1);

    // Without its wire the output is no longer read, while C's still is.
    module.wiring()->removeWire(wire);
    reads = a->levelReads;
    const int cReads = c->levelReads;
    QTRY_VERIFY(c->levelReads >= cReads + 5);
    QCOMPARE(a->levelReads, reads);

    // A polled instance that ends takes its reads with it.
    QVERIFY(module.wire("A.level", "B.in"));
    module.destroyInstance(c);
    reads = a->levelReads;
    QTRY_VERIFY(a->levelReads >= reads + 5);
    QCOMPARE(journal.count("B.word change 1"), 1);
}

QTEST_MAIN(tst_Wiring)
#include "tst_wiring.moc"
