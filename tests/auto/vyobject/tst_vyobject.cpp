#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

#include "componentbase.h"
#include "vyobject.h"

// A component that records the events its objects raise, in order.
class Recorder : public ComponentBase
{
public:
    Recorder()
        : ComponentBase(QStringLiteral("Recorder"), QStringLiteral("records events"))
    { }
    QStringList events;
    std::function<void(const QString &)> onRequest;

    void objectRequestEvent(QString name) override
    {
        events << QStringLiteral("request:") + name;
        if (onRequest)
            onRequest(name);
    }
    void objectReceiveEvent(QString name) override { events << QStringLiteral("receive:") + name; }
    void objectChangeEvent(QString name) override { events << QStringLiteral("change:") + name; }
};

// A component that hands each event of its one object to a hook, as a host reacting to it would.
class Hooked : public ComponentBase
{
public:
    Hooked()
        : ComponentBase(QStringLiteral("Hooked"), QStringLiteral("hands events to a hook"))
    {
        registerObject(number, QStringLiteral("n"), ObjectBase::SettingRole);
        number.setExtFlag(ObjectBase::Value);
    }
    vyObject<int> number { 5 };
    std::function<void(const QString &)> hook;

    void objectRequestEvent(QString) override { hook(QStringLiteral("request")); }
    void objectReceiveEvent(QString) override { hook(QStringLiteral("receive")); }
    void objectChangeEvent(QString) override { hook(QStringLiteral("change")); }
};

namespace {

std::unique_ptr<ObjectBase> makeObject(const QString &type)
{
    if (type == "bool")
        return std::make_unique<vyObject<bool>>();
    if (type == "int")
        return std::make_unique<vyObject<int>>();
    if (type == "float")
        return std::make_unique<vyObject<float>>();
    if (type == "double")
        return std::make_unique<vyObject<double>>();
    if (type == "QString")
        return std::make_unique<vyObject<QString>>();
    return std::make_unique<vyObject<QByteArray>>();
}

// An unbound object that the host may read and write.
std::unique_ptr<ObjectBase> makeReadWrite(const QString &type)
{
    auto object = makeObject(type);
    object->flags = ObjectBase::SettingRole;
    object->setExtFlag(ObjectBase::Value);
    return object;
}

QByteArray read(ObjectBase &object, ObjectBase::MetaValue code)
{
    QByteArray out;
    object.getMetaValue(out, code);
    return out;
}

} // namespace

class tst_vyObject : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void encoding_data();
    void encoding();
    void decoding_data();
    void decoding();
    void textWrittenAgain_data();
    void textWrittenAgain();
    void metaFieldsUseTheValueRule();
    void metaTexts_data();
    void metaTexts();
    void integerMeta_data();
    void integerMeta();
    void presence();
    void readAppendsAndRaisesRequestFirst();
    void readWithoutReadable();
    void writeEventsAndChangedFlag();
    void writeWithoutWritable();
    void wrongLengthStillRaisesReceive();
    void unknownCodes();
    void instanceEndedInsideEvent_data();
    void instanceEndedInsideEvent();
};

void tst_vyObject::construction_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<QByteArray>("initial");
    QTest::newRow("bool") << "bool" << 1 << 1 << QByteArray::fromHex("00");
    QTest::newRow("int") << "int" << 2 << 4 << QByteArray::fromHex("00000000");
    QTest::newRow("float") << "float" << 38 << 4 << QByteArray::fromHex("00000000");
    QTest::newRow("double") << "double" << 6 << 8 << QByteArray::fromHex("0000000000000000");
    QTest::newRow("QString") << "QString" << 10 << 0 << QByteArray();
    QTest::newRow("QByteArray") << "QByteArray" << 12 << 0 << QByteArray();
}

void tst_vyObject::construction()
{
    QFETCH(QString, type);
    QFETCH(int, typeCode);
    QFETCH(int, valueSize);
    QFETCH(QByteArray, initial);
    auto object = makeObject(type);
    QCOMPARE(int(object->typeCode), typeCode);
    QCOMPARE(int(object->valueSize), valueSize);
    QCOMPARE(int(object->flags), 0);
    QVERIFY(object->name.isEmpty());
    // Nothing is present until bound or set, not even the value.
    for (int code = 0; code <= 11; ++code)
        QVERIFY(!object->testExtFlag(ObjectBase::MetaValue(code)));
    object->flags = ObjectBase::Readable;
    object->setExtFlag(ObjectBase::Value);
    QCOMPARE(read(*object, ObjectBase::Value), initial);
}

// Bytes written as a host write, then read back as a host read.
void tst_vyObject::encoding_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("bool true") << "bool" << QByteArray::fromHex("01");
    QTest::newRow("bool false") << "bool" << QByteArray::fromHex("00");
    QTest::newRow("int -2") << "int" << QByteArray::fromHex("feffffff");
    QTest::newRow("int 4660") << "int" << QByteArray::fromHex("34120000");
    QTest::newRow("float 1.5") << "float" << QByteArray::fromHex("0000c03f");
    QTest::newRow("float NaN") << "float" << QByteArray::fromHex("0000c07f");
    QTest::newRow("double 1.5") << "double" << QByteArray::fromHex("000000000000f83f");
    QTest::newRow("QString e-acute") << "QString" << QByteArray::fromHex("c3a9");
    QTest::newRow("QString with NUL") << "QString" << QByteArray::fromHex("410042");
    QTest::newRow("QByteArray raw") << "QByteArray" << QByteArray::fromHex("00ff7f80");
    QTest::newRow("QByteArray empty") << "QByteArray" << QByteArray();
}

void tst_vyObject::encoding()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    auto object = makeReadWrite(type);
    QVERIFY(object->setMetaValue(bytes, ObjectBase::Value));
    QCOMPARE(read(*object, ObjectBase::Value), bytes);
}

// The store rules: what a write leaves in the slot and whether it counts as a change.
void tst_vyObject::decoding_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("changed");

    QTest::newRow("int same bytes")
        << "int" << QByteArray::fromHex("05000000") << QByteArray::fromHex("05000000")
        << QByteArray::fromHex("05000000") << false;
    QTest::newRow("int one byte ff over 0 is -1")
        << "int" << QByteArray::fromHex("00000000") << QByteArray::fromHex("ff")
        << QByteArray::fromHex("ffffffff") << true;
    QTest::newRow("int one byte 05 over 0x105 compares one byte")
        << "int" << QByteArray::fromHex("05010000") << QByteArray::fromHex("05")
        << QByteArray::fromHex("05000000") << false;
    QTest::newRow("int 34 92 sign-extends to -28108")
        << "int" << QByteArray::fromHex("00000000") << QByteArray::fromHex("3492")
        << QByteArray::fromHex("3492ffff") << true;
    QTest::newRow("int 34 12 is 4660")
        << "int" << QByteArray::fromHex("00000000") << QByteArray::fromHex("3412")
        << QByteArray::fromHex("34120000") << true;
    QTest::newRow("int six bytes cut to four")
        << "int" << QByteArray::fromHex("00000000") << QByteArray::fromHex("010203040506")
        << QByteArray::fromHex("01020304") << true;
    QTest::newRow("int no bytes keeps the value")
        << "int" << QByteArray::fromHex("07000000") << QByteArray()
        << QByteArray::fromHex("07000000") << false;
    QTest::newRow("bool byte 02 stores true")
        << "bool" << QByteArray::fromHex("00") << QByteArray::fromHex("02")
        << QByteArray::fromHex("01") << true;
    QTest::newRow("bool byte 02 over true compares bytes")
        << "bool" << QByteArray::fromHex("01") << QByteArray::fromHex("02")
        << QByteArray::fromHex("01") << true;
    QTest::newRow("bool two bytes rejected")
        << "bool" << QByteArray::fromHex("00") << QByteArray::fromHex("0101")
        << QByteArray::fromHex("00") << false;
    QTest::newRow("float three bytes rejected")
        << "float" << QByteArray::fromHex("0000c03f") << QByteArray::fromHex("000080")
        << QByteArray::fromHex("0000c03f") << false;
    QTest::newRow("float 0.0 over -0.0 is a change")
        << "float" << QByteArray::fromHex("00000080") << QByteArray::fromHex("00000000")
        << QByteArray::fromHex("00000000") << true;
    QTest::newRow("float same NaN bytes no change")
        << "float" << QByteArray::fromHex("0000c07f") << QByteArray::fromHex("0000c07f")
        << QByteArray::fromHex("0000c07f") << false;
    QTest::newRow("double three bytes rejected")
        << "double" << QByteArray::fromHex("000000000000f83f") << QByteArray::fromHex("010203")
        << QByteArray::fromHex("000000000000f83f") << false;
    QTest::newRow("double new value") << "double" << QByteArray::fromHex("0000000000000000")
                                      << QByteArray::fromHex("000000000000f83f")
                                      << QByteArray::fromHex("000000000000f83f") << true;
    QTest::newRow("QString same text")
        << "QString" << QByteArray("abc") << QByteArray("abc") << QByteArray("abc") << false;
    QTest::newRow("QString new text")
        << "QString" << QByteArray("abc") << QByteArray("abd") << QByteArray("abd") << true;
    QTest::newRow("QByteArray same bytes")
        << "QByteArray" << QByteArray::fromHex("0102") << QByteArray::fromHex("0102")
        << QByteArray::fromHex("0102") << false;
    QTest::newRow("QByteArray other size")
        << "QByteArray" << QByteArray::fromHex("0102") << QByteArray::fromHex("010200")
        << QByteArray::fromHex("010200") << true;
    QTest::newRow("QByteArray other bytes")
        << "QByteArray" << QByteArray::fromHex("0102") << QByteArray::fromHex("0103")
        << QByteArray::fromHex("0103") << true;
}

void tst_vyObject::decoding()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, after);
    QFETCH(bool, changed);
    auto object = makeReadWrite(type);
    object->setMetaValue(before, ObjectBase::Value);
    object->changed = false;
    object->setMetaValue(written, ObjectBase::Value);
    QCOMPARE(read(*object, ObjectBase::Value), after);
    QCOMPARE(object->changed, changed);
}

void tst_vyObject::textWrittenAgain_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("replacement"); // what the component puts in between; null: nothing
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("changed");

    const QByteArray longText(5000, 'x');
    QTest::newRow("same bytes") << QByteArray("abc") << QString() << QByteArray("abc") << false;
    QTest::newRow("invalid UTF-8 read as replaced both times")
        << QByteArray::fromHex("ff41") << QString() << QByteArray::fromHex("ff41") << false;
    QTest::newRow("zero bytes kept")
        << QByteArray::fromHex("610062") << QString() << QByteArray::fromHex("610062") << false;
    QTest::newRow("component changed the text")
        << QByteArray("abc") << QStringLiteral("xyz") << QByteArray("abc") << true;
    QTest::newRow("component set an equal text")
        << QByteArray("abc") << QString::fromUtf8("ab").append(QLatin1Char('c'))
        << QByteArray("abc") << false;
    QTest::newRow("component emptied the text")
        << QByteArray("abc") << QString("") << QByteArray("abc") << true;
    QTest::newRow("other bytes, same text")
        << QByteArray::fromHex("ff") << QString() << QByteArray::fromHex("efbfbd") << false;
    QTest::newRow("long text") << longText << QString() << longText << false;
    QTest::newRow("long text changed by the component")
        << longText << QString(5000, QLatin1Char('y')) << longText << true;
}

QString utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// A text written, read, perhaps changed by its component, written and read again reads exactly
// what the plain encoding of the slot gives at every step.
void tst_vyObject::textWrittenAgain()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, second);
    QFETCH(bool, changed);
    Recorder component;
    vyObject<QString> text;
    text.name = QStringLiteral("t");
    text.flags |= ObjectBase::Readable | ObjectBase::Writable;
    component.bindObject(text);

    text.setMetaValue(first, ObjectBase::Value);
    QCOMPARE(read(text, ObjectBase::Value), utf8(first).toUtf8());
    QCOMPARE(read(text, ObjectBase::Value), utf8(first).toUtf8());
    if (!replacement.isNull()) {
        *text.valuePtr = replacement;
        QCOMPARE(read(text, ObjectBase::Value), replacement.toUtf8());
    }
    component.events.clear();
    text.setMetaValue(second, ObjectBase::Value);
    QCOMPARE(component.events.contains(QStringLiteral("change:t")), changed);
    QCOMPARE(*text.valuePtr, utf8(second));
    QCOMPARE(read(text, ObjectBase::Value), utf8(second).toUtf8());
    QCOMPARE(text.peekValue(), utf8(second).toUtf8());
}

void tst_vyObject::metaFieldsUseTheValueRule()
{
    vyObject<int> number(7);
    number.setMetaValue(QByteArray::fromHex("ff"), ObjectBase::Minimum);
    number.setMetaValue(QByteArray::fromHex("64000000"), ObjectBase::Maximum);
    number.setMetaValue(QByteArray::fromHex("3492"), ObjectBase::Default);
    number.setMetaValue(QByteArray::fromHex("01020304"), ObjectBase::Extra);
    QCOMPARE(number.minimum, -1);
    QCOMPARE(number.maximum, 100);
    QCOMPARE(number.defaultValue, -28108);
    QCOMPARE(read(number, ObjectBase::Extra), QByteArray::fromHex("01020304"));
    QCOMPARE(*number.valuePtr, 7);
    QVERIFY(!number.changed);

    vyObject<double> real;
    real.setMetaValue(QByteArray::fromHex("000000000000f83f"), ObjectBase::Maximum);
    real.setMetaValue(QByteArray::fromHex("0102"), ObjectBase::Maximum); // wrong length: kept
    QCOMPARE(real.maximum, 1.5);

    vyObject<QString> text;
    text.setMetaValue(QByteArray::fromHex("410042"), ObjectBase::Default);
    QCOMPARE(text.defaultValue.size(), 3); // a value-typed field takes all bytes
}

void tst_vyObject::metaTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("Text1 stops at NUL")
        << int(ObjectBase::Text1) << QByteArray::fromHex("410042") << QByteArray("A");
    QTest::newRow("Text2 UTF-8") << int(ObjectBase::Text2) << QByteArray::fromHex("c3a9")
                                 << QByteArray::fromHex("c3a9");
    QTest::newRow("Text3 empty") << int(ObjectBase::Text3) << QByteArray() << QByteArray();
    QTest::newRow("SpecialType JSON")
        << int(ObjectBase::SpecialType) << QByteArray(R"({"specialType":"PickFile:*.wav"})")
        << QByteArray(R"({"specialType":"PickFile:*.wav"})");
    QTest::newRow("StringList keeps empty items")
        << int(ObjectBase::StringList) << QByteArray("a,,b") << QByteArray("a,,b");
    QTest::newRow("StringList stops at NUL")
        << int(ObjectBase::StringList) << QByteArray::fromHex("612c620063") << QByteArray("a,b");
}

void tst_vyObject::metaTexts()
{
    QFETCH(int, code);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, readBack);
    vyObject<float> object;
    QVERIFY(object.setMetaValue(written, ObjectBase::MetaValue(code)));
    QByteArray out;
    QVERIFY(object.getMetaValue(out, ObjectBase::MetaValue(code)));
    QCOMPARE(out, readBack);
}

void tst_vyObject::integerMeta_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("positive");
    QTest::newRow("10") << QByteArray::fromHex("0a000000") << 10 << true;
    QTest::newRow("0") << QByteArray::fromHex("00000000") << 0 << false;
    QTest::newRow("-1") << QByteArray::fromHex("ffffffff") << -1 << false;
    QTest::newRow("five bytes use the first four")
        << QByteArray::fromHex("0a00000001") << 10 << true;
    // Short input is sign-extended like an int value; none keeps what was there (3).
    QTest::newRow("one byte ff") << QByteArray::fromHex("ff") << -1 << false;
    QTest::newRow("two bytes 0a 00") << QByteArray::fromHex("0a00") << 10 << true;
    QTest::newRow("no bytes") << QByteArray() << 3 << true;
}

void tst_vyObject::integerMeta()
{
    QFETCH(QByteArray, written);
    QFETCH(int, integer);
    QFETCH(bool, positive);
    vyObject<QString> object;
    object.integer = 3;
    object.integerPositive = true;
    object.setMetaValue(written, ObjectBase::Integer);
    QCOMPARE(object.integer, integer);
    QCOMPARE(object.integerPositive, positive);
    QVERIFY(object.testExtFlag(ObjectBase::Integer));
    QByteArray out;
    QVERIFY(object.getMetaValue(out, ObjectBase::Integer));
    QCOMPARE(out.size(), 4);
    QCOMPARE(qFromLittleEndian<qint32>(out.constData()), integer);
}

void tst_vyObject::presence()
{
    Recorder component;
    vyObject<float> x;
    x.name = QStringLiteral("x");
    x.flags |= ObjectBase::Output;
    QVERIFY(!x.testExtFlag(ObjectBase::Value));
    QVERIFY(component.bindObject(x));
    // Binding makes the value readable by the host; nothing else becomes present.
    QVERIFY(x.testExtFlag(ObjectBase::Value));
    QByteArray out("keep");
    QVERIFY(!x.getMetaValue(out, ObjectBase::Minimum));
    QCOMPARE(out, QByteArray("keep"));
    x.minimum = 2.0f;
    x.setExtFlag(ObjectBase::Minimum);
    QVERIFY(x.getMetaValue(out, ObjectBase::Minimum));
    QCOMPARE(out, QByteArray("keep") + QByteArray::fromHex("00000040"));
    // A host write makes a meta-value present.
    QVERIFY(!x.testExtFlag(ObjectBase::Text1));
    x.setMetaValue(QByteArray("t"), ObjectBase::Text1);
    QVERIFY(x.testExtFlag(ObjectBase::Text1));
}

void tst_vyObject::readAppendsAndRaisesRequestFirst()
{
    Recorder component;
    vyObject<float> x;
    x.name = QStringLiteral("x");
    x.flags |= ObjectBase::Output;
    component.bindObject(x);
    // The request handler refreshes the value; the read returns the refreshed one.
    float next = 1.5f;
    component.onRequest = [&](const QString &) {
        *x.valuePtr = next;
        next = 2.0f;
    };
    QByteArray out;
    QVERIFY(x.getMetaValue(out, ObjectBase::Value));
    QVERIFY(x.getMetaValue(out, ObjectBase::Value));
    QCOMPARE(out, QByteArray::fromHex("0000c03f00000040"));
    QCOMPARE(component.events, QStringList({ "request:x", "request:x" }));
}

void tst_vyObject::readWithoutReadable()
{
    Recorder component;
    vyObject<int> input(5);
    input.name = QStringLiteral("in");
    input.flags |= ObjectBase::Input;
    component.bindObject(input);
    QByteArray out;
    QVERIFY(input.getMetaValue(out, ObjectBase::Value));
    QVERIFY(out.isEmpty());
    QVERIFY(component.events.isEmpty());
    // A view may still peek at what an input holds, without raising anything.
    QCOMPARE(input.peekValue(), QByteArray::fromHex("05000000"));
    QVERIFY(component.events.isEmpty());
    QCOMPARE(int(input.flags), int(ObjectBase::Input));
}

void tst_vyObject::writeEventsAndChangedFlag()
{
    Recorder component;
    vyObject<int> number(5);
    number.name = QStringLiteral("n");
    number.flags |= ObjectBase::SettingRole;
    component.bindObject(number);

    number.setMetaValue(QByteArray::fromHex("05000000"), ObjectBase::Value);
    QCOMPARE(component.events, QStringList({ "receive:n" }));

    component.events.clear();
    number.setMetaValue(QByteArray::fromHex("06000000"), ObjectBase::Value);
    QCOMPARE(component.events, QStringList({ "receive:n", "change:n" }));
    // The framework clears the flag once the change is delivered.
    QVERIFY(!number.changed);

    component.events.clear();
    number.setMetaValue(QByteArray::fromHex("06000000"), ObjectBase::Value);
    QCOMPARE(component.events, QStringList({ "receive:n" }));
    QCOMPARE(*number.valuePtr, 6);
}

void tst_vyObject::writeWithoutWritable()
{
    Recorder component;
    vyObject<float> output(1.0f);
    output.name = QStringLiteral("out");
    output.flags |= ObjectBase::Output;
    component.bindObject(output);
    QVERIFY(output.setMetaValue(QByteArray::fromHex("00000040"), ObjectBase::Value));
    QCOMPARE(*output.valuePtr, 1.0f);
    QVERIFY(!output.changed);
    QVERIFY(component.events.isEmpty());
}

void tst_vyObject::wrongLengthStillRaisesReceive()
{
    Recorder component;
    vyObject<double> real(2.5);
    real.name = QStringLiteral("r");
    real.flags |= ObjectBase::Input;
    component.bindObject(real);
    real.setMetaValue(QByteArray::fromHex("010203"), ObjectBase::Value);
    QCOMPARE(*real.valuePtr, 2.5);
    QCOMPARE(component.events, QStringList({ "receive:r" }));
}

void tst_vyObject::unknownCodes()
{
    vyObject<QByteArray> object;
    const auto code11 = ObjectBase::MetaValue(11);
    const auto large = ObjectBase::MetaValue(1000);
    const auto negative = ObjectBase::MetaValue(-3);
    for (const auto code : { code11, large, negative }) {
        QVERIFY(!object.testExtFlag(code));
        QVERIFY(object.setMetaValue(QByteArray("x"), code));
        QVERIFY(object.testExtFlag(code));
        QByteArray out("keep");
        QVERIFY(!object.getMetaValue(out, code));
        QCOMPARE(out, QByteArray("keep"));
    }
    QVERIFY(object.value.isEmpty());
    QVERIFY(!object.testExtFlag(ObjectBase::Value));
}

// A host may end an instance from anything the instance tells it, also while the instance is
// inside a read or write of one of its objects: the object must not touch itself afterwards.
void tst_vyObject::instanceEndedInsideEvent_data()
{
    QTest::addColumn<QString>("endOn");
    QTest::addColumn<bool>("write");
    QTest::newRow("request of a read") << "request" << false;
    QTest::newRow("receive of a write") << "receive" << true;
    QTest::newRow("change of a write") << "change" << true;
    QTest::newRow("publication from a receive") << "published" << true;
    QTest::newRow("publication from a request") << "published" << false;
}

void tst_vyObject::instanceEndedInsideEvent()
{
    QFETCH(QString, endOn);
    QFETCH(bool, write);

    auto *component = new Hooked;
    QPointer<Hooked> alive(component);
    component->hook = [&](const QString &event) {
        if (event == endOn)
            delete component;
        else if (endOn == "published")
            component->number.setEvent();
    };
    QObject::connect(component, &ComponentBase::published,
                     [&](const QString &) { delete component; });

    QByteArray out;
    if (write)
        QVERIFY(component->number.setMetaValue(QByteArray::fromHex("06000000"), ObjectBase::Value));
    else
        QVERIFY(!component->number.getMetaValue(out, ObjectBase::Value));
    QVERIFY(alive.isNull());
    QVERIFY(out.isEmpty());

    // Nested: a write from inside another object's event that ends the instance ends the outer
    // one too; both unwind without touching it.
    auto *outer = new Hooked;
    auto *inner = new Hooked;
    outer->hook = [&](const QString &event) {
        if (event == "receive")
            inner->number.setMetaValue(QByteArray::fromHex("07000000"), ObjectBase::Value);
    };
    inner->hook = [&](const QString &event) {
        if (event == "receive") {
            delete outer;
            delete inner;
        }
    };
    QVERIFY(outer->number.setMetaValue(QByteArray::fromHex("06000000"), ObjectBase::Value));
}

QTEST_APPLESS_MAIN(tst_vyObject)
#include "tst_vyobject.moc"
