#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <limits>

#include "valueencoding.h"

// The byte encoding by type code (for code that holds an ObjectBase* and learns the type at run
// time) against the templates that vyObject<T> uses: both give the same bytes, worked out by hand
// here from the rules (little-endian numbers, IEEE 754 floats, UTF-8 text, raw bytes).
class tst_ValueEncoding : public QObject
{
    Q_OBJECT
private slots:
    void typeCodes_data();
    void typeCodes();
    void dispatch_data();
    void dispatch();
    void wrongWidth_data();
    void wrongWidth();
    void unknownType();
    void dispatchMatchesTemplates();
};

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

template <typename T> QByteArray appended(const T &value)
{
    QByteArray out;
    ValueEncoding::append(out, value);
    return out;
}

// The template's bytes of a value held in a QVariant of the type's own kind.
QByteArray templateBytes(int typeCode, const QVariant &value)
{
    switch (typeCode) {
    case QMetaType::Bool:
        return appended(value.value<bool>());
    case QMetaType::Int:
        return appended(value.value<int>());
    case QMetaType::Float:
        return appended(value.value<float>());
    case QMetaType::Double:
        return appended(value.value<double>());
    case QMetaType::QString:
        return appended(value.value<QString>());
    case QMetaType::QByteArray:
        return appended(value.value<QByteArray>());
    }
    return QByteArray("no such type");
}

} // namespace

void tst_ValueEncoding::typeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("templateCode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("bool") << 1 << ValueEncoding::typeCodeOf<bool>() << "bool" << false;
    QTest::newRow("int") << 2 << ValueEncoding::typeCodeOf<int>() << "int" << true;
    QTest::newRow("float") << 38 << ValueEncoding::typeCodeOf<float>() << "float" << true;
    QTest::newRow("double") << 6 << ValueEncoding::typeCodeOf<double>() << "double" << true;
    QTest::newRow("QString") << 10 << ValueEncoding::typeCodeOf<QString>() << "QString" << false;
    QTest::newRow("QByteArray") << 12 << ValueEncoding::typeCodeOf<QByteArray>() << "QByteArray"
                                << false;
}

void tst_ValueEncoding::typeCodes()
{
    QFETCH(int, code);
    QFETCH(int, templateCode);
    QFETCH(QString, name);
    QFETCH(bool, numeric);

    QCOMPARE(templateCode, code);
    QCOMPARE(ValueEncoding::typeName(code), name);
    QVERIFY(ValueEncoding::isKnownType(code));
    QCOMPARE(ValueEncoding::isNumeric(code), numeric);
}

void tst_ValueEncoding::dispatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("bool true") << 1 << QVariant(true) << hex("01");
    QTest::newRow("bool false") << 1 << QVariant(false) << hex("00");
    QTest::newRow("int -2") << 2 << QVariant(-2) << hex("feffffff");
    QTest::newRow("int 4660") << 2 << QVariant(4660) << hex("34120000");
    QTest::newRow("float 1.5") << 38 << QVariant(1.5f) << hex("0000c03f");
    QTest::newRow("float -0") << 38 << QVariant(-0.0f) << hex("00000080");
    QTest::newRow("double 1.5") << 6 << QVariant(1.5) << hex("000000000000f83f");
    QTest::newRow("double 0.1") << 6 << QVariant(0.1) << hex("9a9999999999b93f");
    QTest::newRow("QString beyond ASCII")
        << 10 << QVariant(QStringLiteral("Gr\u00fc\u00dfe")) << hex("4772c3bcc39f65");
    // A value text keeps its zero characters; only meta texts end at one.
    QTest::newRow("QString with a zero character")
        << 10 << QVariant(QString::fromUtf16(u"a\0b", 3)) << hex("610062");
    QTest::newRow("QString empty") << 10 << QVariant(QString()) << QByteArray();
    QTest::newRow("QByteArray") << 12 << QVariant(hex("00ff41")) << hex("00ff41");
    QTest::newRow("QByteArray empty") << 12 << QVariant(QByteArray()) << QByteArray();
}

void tst_ValueEncoding::dispatch()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);

    QCOMPARE(templateBytes(type, value).toHex(' '), bytes.toHex(' '));
    QCOMPARE(ValueEncoding::encode(type, value).toHex(' '), bytes.toHex(' '));

    const QVariant decoded = ValueEncoding::decode(type, bytes);
    QCOMPARE(decoded.userType(), type);
    QCOMPARE(templateBytes(type, decoded).toHex(' '), bytes.toHex(' '));
}

// Numbers and bool are taken only in their exact width.
void tst_ValueEncoding::wrongWidth_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("bool of no bytes") << 1 << QByteArray();
    QTest::newRow("bool of two bytes") << 1 << hex("0100");
    QTest::newRow("int of three bytes") << 2 << hex("341200");
    QTest::newRow("int of five bytes") << 2 << hex("3412000000");
    QTest::newRow("float of eight bytes") << 38 << hex("000000000000f83f");
    QTest::newRow("double of four bytes") << 6 << hex("0000c03f");
}

void tst_ValueEncoding::wrongWidth()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);

    QVERIFY(!ValueEncoding::decode(type, bytes).isValid());
}

void tst_ValueEncoding::unknownType()
{
    for (const int code : { 0, int(QMetaType::UInt), int(QMetaType::QStringList), 255 }) {
        QVERIFY(!ValueEncoding::isKnownType(code));
        QVERIFY(!ValueEncoding::isNumeric(code));
        QCOMPARE(ValueEncoding::typeName(code), QString::number(code));
        QCOMPARE(ValueEncoding::encode(code, QVariant(1)), QByteArray());
        QVERIFY(!ValueEncoding::decode(code, hex("01000000")).isValid());
    }
}

// Many values of each type, NaN and infinities among the floats: the run-time functions give the
// template's bytes and read them back to the same bytes.
void tst_ValueEncoding::dispatchMatchesTemplates()
{
    QRandomGenerator random(20260103);
    QList<QVariant> values { QVariant(std::numeric_limits<float>::quiet_NaN()),
                             QVariant(std::numeric_limits<float>::infinity()),
                             QVariant(std::numeric_limits<double>::quiet_NaN()),
                             QVariant(-std::numeric_limits<double>::infinity()),
                             QVariant(std::numeric_limits<int>::min()) };
    for (int i = 0; i < 2000; ++i) {
        const quint64 bits = random.generate64();
        float f;
        double d;
        std::memcpy(&f, &bits, sizeof f);
        std::memcpy(&d, &bits, sizeof d);
        QByteArray bytes;
        for (int n = int(bits % 9); n > 0; --n)
            bytes.append(char(random.bounded(256)));
        values << QVariant(bool(bits & 1)) << QVariant(int(bits)) << QVariant(f) << QVariant(d)
               << QVariant(QString::fromUtf8(bytes.toBase64())) << QVariant(bytes);
    }
    for (const QVariant &value : qAsConst(values)) {
        const int type = value.userType();
        const QByteArray expected = templateBytes(type, value);
        QCOMPARE(ValueEncoding::encode(type, value), expected);
        QCOMPARE(templateBytes(type, ValueEncoding::decode(type, expected)), expected);
    }
}

QTEST_APPLESS_MAIN(tst_ValueEncoding)
#include "tst_valueencoding.moc"
