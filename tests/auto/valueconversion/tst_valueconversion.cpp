#include <QMetaType>
#include <QtTest>

#include <cstring>
#include <limits>

#include "valueconversion.h"

namespace {

// The host bytes of a value as a source object hands them over.
template <typename T> QByteArray in(T value)
{
    QByteArray bytes(int(sizeof value), '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float floatInf = std::numeric_limits<float>::infinity();
constexpr double doubleNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double doubleInf = std::numeric_limits<double>::infinity();

constexpr int Bool = QMetaType::Bool;
constexpr int Int = QMetaType::Int;
constexpr int Float = QMetaType::Float;
constexpr int Double = QMetaType::Double;
constexpr int String = QMetaType::QString;
constexpr int Bytes = QMetaType::QByteArray;

} // namespace

// The conversion table a wire applies, as the exact bytes each conversion writes. Expected bytes
// are little-endian: int 0xfffffffd is "fdffffff", 1.0f (0x3f800000) is "0000803f".
class tst_ValueConversion : public QObject
{
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void numbersConvertInPlace_data();
    void numbersConvertInPlace();
};

void tst_ValueConversion::table_data()
{
    QTest::addColumn<int>("fromType");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<int>("toType");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QByteArray>("expected");

    const auto row = [](const char *name, int fromType, const QByteArray &from, int toType,
                        const QByteArray &expected) {
        QTest::newRow(name) << fromType << from << toType << true << expected;
    };
    const auto refused = [](const char *name, int fromType, const QByteArray &from, int toType) {
        QTest::newRow(name) << fromType << from << toType << false << QByteArray();
    };

    // bool: 0 or 1 as a number, "true" / "false" as text; any non-zero byte is true.
    row("bool true -> int", Bool, hex("01"), Int, hex("01000000"));
    row("bool false -> int", Bool, hex("00"), Int, hex("00000000"));
    row("bool true -> float", Bool, hex("01"), Float, hex("0000803f"));
    row("bool false -> float", Bool, hex("00"), Float, hex("00000000"));
    row("bool true -> double", Bool, hex("01"), Double, hex("000000000000f03f"));
    row("bool true -> QString", Bool, hex("01"), String, "true");
    row("bool false -> QString", Bool, hex("00"), String, "false");
    row("bool false -> QByteArray", Bool, hex("00"), Bytes, "false");
    row("bool byte 0x02 -> int", Bool, hex("02"), Int, hex("01000000"));
    row("bool -> bool", Bool, hex("01"), Bool, hex("01"));
    refused("bool of two bytes -> int", Bool, hex("0100"), Int);

    // int: the nearest float (ties to even), exact double, decimal text.
    row("int 16777217 -> float", Int, in(16777217), Float, hex("0000804b"));
    row("int 2147483647 -> float", Int, in(2147483647), Float, hex("0000004f"));
    row("int 16777217 -> double", Int, in(16777217), Double, hex("0000001000007041"));
    row("int 0 -> bool", Int, in(0), Bool, hex("00"));
    row("int -5 -> bool", Int, in(-5), Bool, hex("01"));
    row("int -42 -> QString", Int, in(-42), String, "-42");
    row("int min -> QString", Int, in(std::numeric_limits<int>::min()), String, "-2147483648");
    row("int 7 -> QByteArray", Int, in(7), Bytes, "7");
    refused("int of three bytes -> float", Int, hex("010000"), Float);

    // float: truncated toward zero and clamped into an int; exact double; shortest text.
    row("float -3.9 -> int", Float, in(-3.9f), Int, hex("fdffffff"));
    row("float 2.5 -> int", Float, in(2.5f), Int, hex("02000000"));
    row("float -0.5 -> int", Float, in(-0.5f), Int, hex("00000000"));
    row("float 1e10 -> int clamped", Float, in(1e10f), Int, hex("ffffff7f"));
    row("float -1e10 -> int clamped", Float, in(-1e10f), Int, hex("00000080"));
    row("double 1e39 -> float infinity", Double, in(1e39), Float, hex("0000807f"));
    row("double -1e39 -> float -infinity", Double, in(-1e39), Float, hex("000080ff"));
    row("double just past the largest float -> largest float", Double, in(0x1.fffffe8p+127), Float,
        hex("ffff7f7f"));
    row("float inf -> int clamped", Float, in(floatInf), Int, hex("ffffff7f"));
    row("float -inf -> int clamped", Float, in(-floatInf), Int, hex("00000080"));
    row("float 0.5 -> bool", Float, in(0.5f), Bool, hex("01"));
    row("float -0 -> bool", Float, in(-0.0f), Bool, hex("00"));
    row("float 0.1 -> double", Float, in(0.1f), Double, hex("000000a09999b93f"));
    row("float -0 -> double", Float, in(-0.0f), Double, hex("0000000000000080"));
    row("float 1.5 -> float", Float, in(1.5f), Float, hex("0000c03f"));
    row("float 0.1 -> QString", Float, in(0.1f), String, "0.1");
    row("float -0 -> QString", Float, in(-0.0f), String, "-0");
    row("float 100 -> QByteArray", Float, in(100.0f), Bytes, "100");
    refused("float NaN -> int", Float, in(floatNaN), Int);
    refused("float NaN -> bool", Float, in(floatNaN), Bool);
    refused("float NaN -> QString", Float, in(floatNaN), String);
    refused("float inf -> QString", Float, in(floatInf), String);
    refused("float of eight bytes -> int", Float, in(1.5), Int);

    // double: as float, and the nearest float.
    row("double -3.9 -> int", Double, in(-3.9), Int, hex("fdffffff"));
    row("double 3e9 -> int clamped", Double, in(3e9), Int, hex("ffffff7f"));
    row("double -3e9 -> int clamped", Double, in(-3e9), Int, hex("00000080"));
    row("double 2147483647.9 -> int", Double, in(2147483647.9), Int, hex("ffffff7f"));
    row("double -2147483648.9 -> int", Double, in(-2147483648.9), Int, hex("00000080"));
    row("double -0 -> int", Double, in(-0.0), Int, hex("00000000"));
    row("double 1e-300 -> bool", Double, in(1e-300), Bool, hex("01"));
    row("double -0 -> bool", Double, in(-0.0), Bool, hex("00"));
    row("double 0.1 -> float", Double, in(0.1), Float, hex("cdcccc3d"));
    row("double -0 -> float", Double, in(-0.0), Float, hex("00000080"));
    row("double inf -> float", Double, in(doubleInf), Float, hex("0000807f"));
    row("double 0.1 -> QString", Double, in(0.1), String, "0.1");
    row("double of float 0.1 -> QString", Double, in(double(0.1f)), String, "0.10000000149011612");
    row("double 1e21 -> QString", Double, in(1e21), String, "1e+21");
    row("double 2.5 -> QByteArray", Double, in(2.5), Bytes, "2.5");
    refused("double NaN -> int", Double, in(doubleNaN), Int);
    refused("double NaN -> bool", Double, in(doubleNaN), Bool);
    refused("double NaN -> QString", Double, in(doubleNaN), String);
    refused("double -inf -> QByteArray", Double, in(-doubleInf), Bytes);

    // QString: the strict text form of the target type, nothing else.
    row("QString 12 -> int", String, "12", Int, hex("0c000000"));
    row("QString -2147483648 -> int", String, "-2147483648", Int, hex("00000080"));
    row("QString 0.1 -> float", String, "0.1", Float, hex("cdcccc3d"));
    row("QString 0.1 -> double", String, "0.1", Double, hex("9a9999999999b93f"));
    row("QString -0 -> double", String, "-0", Double, hex("0000000000000080"));
    row("QString true -> bool", String, "true", Bool, hex("01"));
    row("QString false -> bool", String, "false", Bool, hex("00"));
    row("QString UTF-8 -> QByteArray", String, "h\xc3\xa9", Bytes, "h\xc3\xa9");
    row("QString -> QString", String, "as is", String, "as is");
    refused("QString 12x -> int", String, "12x", Int);
    refused("QString space 12 -> int", String, " 12", Int);
    refused("QString +12 -> int", String, "+12", Int);
    refused("QString 1.0 -> int", String, "1.0", Int);
    refused("QString 2147483648 -> int", String, "2147483648", Int);
    refused("QString empty -> int", String, "", Int);
    refused("QString 1e400 -> double", String, "1e400", Double);
    refused("QString nan -> double", String, "nan", Double);
    refused("QString inf -> float", String, "inf", Float);
    refused("QString TRUE -> bool", String, "TRUE", Bool);
    refused("QString 1 -> bool", String, "1", Bool);

    // QByteArray: UTF-8 text, parsed like a QString.
    row("QByteArray 1.5 -> double", Bytes, "1.5", Double, hex("000000000000f83f"));
    row("QByteArray 1.5 -> float", Bytes, "1.5", Float, hex("0000c03f"));
    row("QByteArray 42 -> int", Bytes, "42", Int, hex("2a000000"));
    row("QByteArray false -> bool", Bytes, "false", Bool, hex("00"));
    row("QByteArray UTF-8 -> QString", Bytes, "h\xc3\xa9", String, "h\xc3\xa9");
    refused("QByteArray 0xff -> int", Bytes, hex("ff"), Int);
    refused("QByteArray 4 bytes of int 1 -> int", Bytes, hex("01000000"), Int);

    // Types outside the table.
    refused("QPoint -> int", QMetaType::QPoint, hex("0000000000000000"), Int);
    refused("int -> QPoint", Int, in(1), QMetaType::QPoint);
}

void tst_ValueConversion::table()
{
    QFETCH(int, fromType);
    QFETCH(QByteArray, from);
    QFETCH(int, toType);
    QFETCH(bool, delivered);
    QFETCH(QByteArray, expected);

    QByteArray to;
    QString why;
    QCOMPARE(ValueConversion::convert(fromType, from, toType, &to, &why), delivered);
    if (delivered) {
        QCOMPARE(to.toHex(' '), expected.toHex(' '));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    } else {
        QVERIFY(!why.isEmpty());
        qInfo("%s", qPrintable(why));
    }
    // The reason is optional.
    QByteArray again;
    QCOMPARE(ValueConversion::convert(fromType, from, toType, &again), delivered);
}

void tst_ValueConversion::numbersConvertInPlace_data()
{
    QTest::addColumn<int>("fromType");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<int>("toType");

    QTest::newRow("int -> float") << Int << in(7) << Float;
    QTest::newRow("double -> int") << Double << in(-3.9) << Int;
    QTest::newRow("bool -> double") << Bool << hex("01") << Double;
    QTest::newRow("float -> float") << Float << in(1.5f) << Float;
    QTest::newRow("int -> int") << Int << in(7) << Int;
    QTest::newRow("bool -> bool") << Bool << hex("01") << Bool;
}

// Numbers are written into the room *to already has, not shared with the source: a caller that
// converts again and again (a wire) neither allocates for the result nor detaches its source.
void tst_ValueConversion::numbersConvertInPlace()
{
    QFETCH(int, fromType);
    QFETCH(QByteArray, from);
    QFETCH(int, toType);

    // The table shares its bytes; the source here holds its own, as a wire's does.
    from.detach();
    QByteArray to;
    to.reserve(16);
    const char *room = to.constData();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ValueConversion::convert(fromType, from, toType, &to));
        QCOMPARE(static_cast<const void *>(to.constData()), static_cast<const void *>(room));
        QVERIFY(from.isDetached());
    }
}

QTEST_GUILESS_MAIN(tst_ValueConversion)
#include "tst_valueconversion.moc"
