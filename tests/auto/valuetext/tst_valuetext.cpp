#include <QMetaType>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "valuetext.h"

// The text form of the six value types, both ways. Expected bytes are the host bytes of the
// value: little-endian numbers, IEEE 754 floats, UTF-8 text, raw bytes.
class tst_ValueText : public QObject
{
    Q_OBJECT
private slots:
    void textForm_data();
    void textForm();
    void readOnly_data();
    void readOnly();
    void refusedText_data();
    void refusedText();
    void refusedBytes_data();
    void refusedBytes();
    void numbersWithoutText();
    void randomRoundTrip_data();
    void randomRoundTrip();
    void hexPairs_data();
    void hexPairs();
    void hexOfEveryByte();
};

namespace {

enum Type : int {
    Bool = QMetaType::Bool,
    Int = QMetaType::Int,
    Float = QMetaType::Float,
    Double = QMetaType::Double,
    String = QMetaType::QString,
    Bytes = QMetaType::QByteArray,
};

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// "-0.00123e-05" has three: the digits of the part before the exponent, without the zeros that
// only place the point.
int significantDigits(const QString &number)
{
    QString digits = number.section(QLatin1Char('e'), 0, 0);
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return digits.size();
}

bool hasPointOrExponent(const QString &number)
{
    return number.contains(QLatin1Char('.')) || number.contains(QLatin1Char('e'));
}

} // namespace

// Pairs that hold both ways: the text of the bytes, and the bytes of the text.
void tst_ValueText::textForm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("bool true") << int(Bool) << "true" << hex("01");
    QTest::newRow("bool false") << int(Bool) << "false" << hex("00");

    QTest::newRow("int zero") << int(Int) << "0" << hex("00000000");
    QTest::newRow("int -2") << int(Int) << "-2" << hex("feffffff");
    QTest::newRow("int 100000") << int(Int) << "100000" << hex("a0860100");
    QTest::newRow("int largest") << int(Int) << "2147483647" << hex("ffffff7f");
    QTest::newRow("int smallest") << int(Int) << "-2147483648" << hex("00000080");

    // 0.1f is 0x3dcccccd: its shortest text is "0.1", not its exact value 0.100000001490116...
    QTest::newRow("float 0.1") << int(Float) << "0.1" << hex("cdcccc3d");
    QTest::newRow("float 1.5") << int(Float) << "1.5" << hex("0000c03f");
    QTest::newRow("float -2") << int(Float) << "-2" << hex("000000c0");
    QTest::newRow("float 2^24") << int(Float) << "16777216" << hex("0000804b");
    QTest::newRow("float largest") << int(Float) << "3.4028235e+38" << hex("ffff7f7f");
    QTest::newRow("float smallest subnormal") << int(Float) << "1e-45" << hex("01000000");
    QTest::newRow("float negative zero") << int(Float) << "-0" << hex("00000080");

    QTest::newRow("double 0.1") << int(Double) << "0.1" << hex("9a9999999999b93f");
    QTest::newRow("double 1.5") << int(Double) << "1.5" << hex("000000000000f83f");
    // 0.1 + 0.2: the next double above 0.3 needs all seventeen digits.
    QTest::newRow("double 0.1 + 0.2")
        << int(Double) << "0.30000000000000004" << hex("343333333333d33f");
    QTest::newRow("double smallest subnormal")
        << int(Double) << "5e-324" << hex("0100000000000000");

    QTest::newRow("QString empty") << int(String) << "" << QByteArray();
    QTest::newRow("QString beyond ASCII")
        << int(String) << QStringLiteral("Gr\u00fc\u00dfe") << hex("4772c3bcc39f65");
    QTest::newRow("QString with a zero character")
        << int(String) << QString::fromUtf16(u"a\0b", 3) << hex("610062");
    QTest::newRow("QString spaces kept") << int(String) << " x " << QByteArray(" x ");

    QTest::newRow("QByteArray empty") << int(Bytes) << "" << QByteArray();
    QTest::newRow("QByteArray one byte") << int(Bytes) << "QQ==" << hex("41");
    QTest::newRow("QByteArray zero and ff") << int(Bytes) << "AP9B" << hex("00ff41");
    QTest::newRow("QByteArray ABC") << int(Bytes) << "QUJD" << QByteArray("ABC");
}

void tst_ValueText::textForm()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QString shown;
    QString why;
    QVERIFY2(ValueText::toText(type, bytes, &shown, &why), qPrintable(why));
    QCOMPARE(shown, text);
    QByteArray read("left over");
    QVERIFY2(ValueText::fromText(type, text, &read, &why), qPrintable(why));
    QCOMPARE(read.toHex(' '), bytes.toHex(' '));
}

// Texts that read, though the text of their bytes is another.
void tst_ValueText::readOnly_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // 2^24 + 1 lies halfway between two floats: it rounds to the even one, 2^24.
    QTest::newRow("float 16777217") << int(Float) << "16777217" << hex("0000804b");
    QTest::newRow("float in exponent form") << int(Float) << "1e5" << hex("0050c347");
    QTest::newRow("double without leading zero") << int(Double) << ".5" << hex("000000000000e03f");
    QTest::newRow("int negative zero") << int(Int) << "-0" << hex("00000000");
}

void tst_ValueText::readOnly()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QByteArray read;
    QString why;
    QVERIFY2(ValueText::fromText(type, text, &read, &why), qPrintable(why));
    QCOMPARE(read.toHex(' '), bytes.toHex(' '));
}

void tst_ValueText::refusedText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");

    QTest::newRow("bool TRUE") << int(Bool) << "TRUE"
                               << "\"TRUE\" is neither true nor false";
    QTest::newRow("bool 1") << int(Bool) << "1"
                            << "\"1\" is neither true nor false";
    QTest::newRow("bool empty") << int(Bool) << ""
                                << "\"\" is neither true nor false";

    QTest::newRow("int with a space before") << int(Int) << " 1"
                                             << "\" 1\" is no int";
    QTest::newRow("int with a space after") << int(Int) << "1 "
                                            << "\"1 \" is no int";
    QTest::newRow("int with plus") << int(Int) << "+1"
                                   << "\"+1\" is no int";
    QTest::newRow("int 1.0") << int(Int) << "1.0"
                             << "\"1.0\" is no int";
    QTest::newRow("int in exponent form") << int(Int) << "1e5"
                                          << "\"1e5\" is no int";
    QTest::newRow("int in hex") << int(Int) << "0x10"
                                << "\"0x10\" is no int";
    QTest::newRow("int empty") << int(Int) << ""
                               << "\"\" is no int";
    QTest::newRow("int 2^31") << int(Int) << "2147483648"
                              << "\"2147483648\" is out of the int range";
    QTest::newRow("int below -2^31") << int(Int) << "-2147483649"
                                     << "\"-2147483649\" is out of the int range";

    QTest::newRow("float 1e39") << int(Float) << "1e39"
                                << "\"1e39\" is out of the float range";
    QTest::newRow("float 1e-46, below the smallest") << int(Float) << "1e-46"
                                                     << "\"1e-46\" is out of the float range";
    QTest::newRow("float nan") << int(Float) << "nan"
                               << "\"nan\" is no float";
    QTest::newRow("float NaN") << int(Float) << "NaN"
                               << "\"NaN\" is no float";
    QTest::newRow("float inf") << int(Float) << "inf"
                               << "\"inf\" is no float";
    QTest::newRow("float -inf") << int(Float) << "-inf"
                                << "\"-inf\" is no float";
    QTest::newRow("float infinity") << int(Float) << "infinity"
                                    << "\"infinity\" is no float";
    QTest::newRow("float with a space") << int(Float) << " 1"
                                        << "\" 1\" is no float";
    QTest::newRow("float with plus") << int(Float) << "+1"
                                     << "\"+1\" is no float";
    QTest::newRow("float with a comma") << int(Float) << "1,5"
                                        << "\"1,5\" is no float";
    QTest::newRow("float in hex") << int(Float) << "0x1p3"
                                  << "\"0x1p3\" is no float";
    QTest::newRow("float minus alone") << int(Float) << "-"
                                       << "\"-\" is no float";
    QTest::newRow("double 1e400") << int(Double) << "1e400"
                                  << "\"1e400\" is out of the double range";
    QTest::newRow("double nan") << int(Double) << "nan"
                                << "\"nan\" is no double";

    // One character carries six bits, no whole byte.
    QTest::newRow("base64 one character") << int(Bytes) << "Q"
                                          << "\"Q\" is no base64";
    QTest::newRow("base64 short padding") << int(Bytes) << "QQ="
                                          << "\"QQ=\" is no base64";
    QTest::newRow("base64 without padding") << int(Bytes) << "QQ"
                                            << "\"QQ\" is no base64";
    QTest::newRow("base64 padding inside") << int(Bytes) << "QQ==QQ=="
                                           << "\"QQ==QQ==\" is no base64";
    QTest::newRow("base64 three pads") << int(Bytes) << "Q==="
                                       << "\"Q===\" is no base64";
    QTest::newRow("base64 with a space") << int(Bytes) << "AP 9B"
                                         << "\"AP 9B\" is no base64";
    QTest::newRow("base64url alphabet") << int(Bytes) << "-_8="
                                        << "\"-_8=\" is no base64";
    QTest::newRow("base64 beyond Latin-1") << int(Bytes) << QStringLiteral("\u20acAAA")
                                           << QStringLiteral("\"\u20acAAA\" is no base64");

    QTest::newRow("unknown type") << 0 << "1"
                                  << "no text form for type 0";
    QTest::newRow("unsigned int") << int(QMetaType::UInt) << "1"
                                  << "no text form for type 3";
}

void tst_ValueText::refusedText()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, why);

    QByteArray bytes;
    QString reason;
    QVERIFY(!ValueText::fromText(type, text, &bytes, &reason));
    QCOMPARE(reason, why);
    // Without a place for the reason, the answer is the same.
    QVERIFY(!ValueText::fromText(type, text, &bytes));
}

void tst_ValueText::refusedBytes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    const QString noText = QStringLiteral("NaN and infinities have no text form");
    QTest::newRow("float NaN") << int(Float) << hex("0000c07f") << noText;
    QTest::newRow("float NaN with payload") << int(Float) << hex("0100807f") << noText;
    QTest::newRow("float infinity") << int(Float) << hex("0000807f") << noText;
    QTest::newRow("float -infinity") << int(Float) << hex("000080ff") << noText;
    QTest::newRow("double NaN") << int(Double) << hex("000000000000f87f") << noText;
    QTest::newRow("double infinity") << int(Double) << hex("000000000000f07f") << noText;

    QTest::newRow("bool of two bytes") << int(Bool) << hex("0100") << "2 bytes are no bool";
    QTest::newRow("bool of no bytes") << int(Bool) << QByteArray() << "0 bytes are no bool";
    QTest::newRow("int of three bytes") << int(Int) << hex("010000") << "3 bytes are no int";
    QTest::newRow("float of eight bytes")
        << int(Float) << hex("000000000000f03f") << "8 bytes are no float";
    QTest::newRow("double of four bytes")
        << int(Double) << hex("0000803f") << "4 bytes are no double";
    QTest::newRow("unknown type") << 0 << hex("01") << "no text form for type 0";
}

void tst_ValueText::refusedBytes()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);

    QString text;
    QString reason;
    QVERIFY(!ValueText::toText(type, bytes, &text, &reason));
    QCOMPARE(reason, why);
}

void tst_ValueText::numbersWithoutText()
{
    bool ok = true;
    QCOMPARE(ValueText::ofFloat(std::numeric_limits<float>::quiet_NaN(), &ok), QString());
    QVERIFY(!ok);
    ok = true;
    QCOMPARE(ValueText::ofDouble(-std::numeric_limits<double>::infinity(), &ok), QString());
    QVERIFY(!ok);
    QCOMPARE(ValueText::ofFloat(0.1f, &ok), QStringLiteral("0.1"));
    QVERIFY(ok);
}

void tst_ValueText::randomRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("digits"); // significant digits that tell every value of the type apart

    QTest::newRow("float") << int(Float) << 4 << 9;
    QTest::newRow("double") << int(Double) << 8 << 17;
}

// Random bit patterns: the text of every finite value reads back to the same bits, and needs no
// more significant digits than the type has (a whole number written out, which can be shorter
// than its exponent form, aside).
void tst_ValueText::randomRoundTrip()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, digits);

    QRandomGenerator random(20260101);
    for (int i = 0; i < 100000; ++i) {
        const quint64 bits = random.generate64();
        float f;
        double d;
        std::memcpy(&f, &bits, sizeof f);
        std::memcpy(&d, &bits, sizeof d);
        if (!(width == 4 ? std::isfinite(f) : std::isfinite(d)))
            continue;
        const QByteArray bytes(reinterpret_cast<const char *>(&bits), width);
        QString text;
        QByteArray back;
        QVERIFY(ValueText::toText(type, bytes, &text));
        const bool same = ValueText::fromText(type, text, &back) && back == bytes;
        const bool shortest = !hasPointOrExponent(text) || significantDigits(text) <= digits;
        if (!same || !shortest)
            QFAIL(qPrintable(QStringLiteral("%1 from %2").arg(text, QString(bytes.toHex()))));
    }
}

void tst_ValueText::hexPairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("pairs without spaces") << "01ff7a" << true << hex("01ff7a");
    QTest::newRow("pairs with spaces, capitals") << "01 FF 7a" << true << hex("01ff7a");
    QTest::newRow("spaces around and doubled") << " 01  ff " << true << hex("01ff");
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("odd digit count") << "0" << false << QByteArray();
    QTest::newRow("no hex digit") << "0g" << false << QByteArray();
    QTest::newRow("space inside a pair") << "4 1" << false << QByteArray();
    QTest::newRow("0x prefix") << "0x01" << false << QByteArray();
    QTest::newRow("tab between pairs") << "01\tff" << false << QByteArray();
}

void tst_ValueText::hexPairs()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    QByteArray read("unchanged");
    QString why;
    QCOMPARE(ValueText::parseHex(text, &read, &why), ok);
    if (ok) {
        QCOMPARE(read.toHex(' '), bytes.toHex(' '));
    } else {
        QCOMPARE(why, QLatin1Char('"') + text + QStringLiteral("\" is not pairs of hex digits"));
        QCOMPARE(read, QByteArray("unchanged"));
    }
}

void tst_ValueText::hexOfEveryByte()
{
    QCOMPARE(ValueText::ofHex(hex("00ff7a")), QStringLiteral("00 ff 7a"));
    QCOMPARE(ValueText::ofHex(QByteArray()), QString());
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QByteArray back;
    QVERIFY(ValueText::parseHex(ValueText::ofHex(all), &back));
    QCOMPARE(back, all);
}

QTEST_APPLESS_MAIN(tst_ValueText)
#include "tst_valuetext.moc"
