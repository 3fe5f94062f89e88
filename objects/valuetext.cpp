#include "valuetext.h"

#include <QMetaType>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "valueencoding.h"

namespace ValueText {

namespace {

// Longer than any number's text form; anything longer is no number.
constexpr int maxNumberText = 64;

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

QString quoted(QStringView text)
{
    // Enough of the text to recognise it in a report, never a whole file.
    const QString shown
        = text.size() > 40 ? text.left(40).toString() + QStringLiteral("…") : text.toString();
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Copies a number's text into buf as ASCII; false for anything that cannot be a number.
bool asciiNumber(QStringView text, char (&buf)[maxNumberText + 1], int *length)
{
    if (text.isEmpty() || text.size() > maxNumberText)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0x7e || c <= 0x20)
            return false;
        buf[i] = char(c);
    }
    buf[text.size()] = '\0';
    *length = int(text.size());
    return true;
}

template <typename F> QString ofFloating(F value, bool *ok)
{
    if (!std::isfinite(value)) {
        if (ok)
            *ok = false;
        return QString();
    }
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    if (ok)
        *ok = true;
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

template <typename F>
bool parseFloating(QStringView text, F *value, QString *why, const char *typeName)
{
    char buf[maxNumberText + 1];
    int n = 0;
    if (!asciiNumber(text, buf, &n)) {
        say(why, QStringLiteral("%1 is no %2").arg(quoted(text), QLatin1String(typeName)));
        return false;
    }
    // from_chars reads "inf", "nan" and hexadecimal-free decimal or exponent notation; the first
    // two have no text form here, and a number must take the whole text.
    const char first = buf[0] == '-' ? buf[1] : buf[0];
    if (!((first >= '0' && first <= '9') || first == '.')) {
        say(why, QStringLiteral("%1 is no %2").arg(quoted(text), QLatin1String(typeName)));
        return false;
    }
    F v = 0;
    const std::from_chars_result r = std::from_chars(buf, buf + n, v);
    if (r.ec == std::errc::result_out_of_range) {
        say(why,
            QStringLiteral("%1 is out of the %2 range").arg(quoted(text), QLatin1String(typeName)));
        return false;
    }
    if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(v)) {
        say(why, QStringLiteral("%1 is no %2").arg(quoted(text), QLatin1String(typeName)));
        return false;
    }
    *value = v;
    return true;
}

template <typename T> bool fromWidth(const QByteArray &bytes, T *value)
{
    if (bytes.size() != int(sizeof(T)))
        return false;
    std::memcpy(value, bytes.constData(), sizeof(T));
    return true;
}

} // namespace

QString ofBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString ofInt(qint32 value)
{
    return QString::number(value);
}

QString ofFloat(float value, bool *ok)
{
    return ofFloating(value, ok);
}

QString ofDouble(double value, bool *ok)
{
    return ofFloating(value, ok);
}

bool parseBool(QStringView text, bool *value, QString *why)
{
    if (text == QLatin1String("true")) {
        *value = true;
        return true;
    }
    if (text == QLatin1String("false")) {
        *value = false;
        return true;
    }
    say(why, QStringLiteral("%1 is neither true nor false").arg(quoted(text)));
    return false;
}

bool parseInt(QStringView text, qint32 *value, QString *why)
{
    char buf[maxNumberText + 1];
    int n = 0;
    qint32 v = 0;
    if (asciiNumber(text, buf, &n)) {
        const std::from_chars_result r = std::from_chars(buf, buf + n, v);
        if (r.ec == std::errc::result_out_of_range && r.ptr == buf + n) {
            say(why, QStringLiteral("%1 is out of the int range").arg(quoted(text)));
            return false;
        }
        if (r.ec == std::errc() && r.ptr == buf + n) {
            *value = v;
            return true;
        }
    }
    say(why, QStringLiteral("%1 is no int").arg(quoted(text)));
    return false;
}

bool parseFloat(QStringView text, float *value, QString *why)
{
    return parseFloating(text, value, why, "float");
}

bool parseDouble(QStringView text, double *value, QString *why)
{
    return parseFloating(text, value, why, "double");
}

bool parseBase64(QStringView text, QByteArray *value, QString *why)
{
    const QByteArray ascii = text.toLatin1();
    const QByteArray::FromBase64Result r
        = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 conversion turns characters beyond it into '?', which base64 refuses as well. The
    // decoder takes text without its padding ("QQ") and drops a lone last character (six bits,
    // no whole byte) without a word: base64 is whole groups of four, padded with '=' at the end
    // only, as our own text form writes it.
    int digits = ascii.size();
    while (digits > 0 && ascii.at(digits - 1) == '=')
        --digits;
    if (!r || ascii.size() != text.size() || ascii.size() % 4 != 0 || ascii.size() - digits > 2
        || ascii.left(digits).contains('=')) {
        say(why, QStringLiteral("%1 is no base64").arg(quoted(text)));
        return false;
    }
    *value = r.decoded;
    return true;
}

QString ofHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

bool parseHex(QStringView text, QByteArray *value, QString *why)
{
    const auto refuse = [&] {
        say(why, QStringLiteral("%1 is not pairs of hex digits").arg(quoted(text)));
        return false;
    };
    QByteArray digits;
    digits.reserve(int(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Spaces may stand between pairs, never inside one: "4 1" is no byte.
        if (u == ' ') {
            if (digits.size() % 2 != 0)
                return refuse();
            continue;
        }
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return refuse();
        digits.append(char(u));
    }
    if (digits.size() % 2 != 0)
        return refuse();
    *value = QByteArray::fromHex(digits);
    return true;
}

bool toText(int typeCode, const QByteArray &bytes, QString *text, QString *why)
{
    bool ok = false;
    switch (typeCode) {
    case QMetaType::Bool:
        if (bytes.size() == 1) {
            *text = ofBool(bytes.at(0) != 0);
            return true;
        }
        break;
    case QMetaType::Int: {
        qint32 v;
        if (fromWidth(bytes, &v)) {
            *text = ofInt(v);
            return true;
        }
        break;
    }
    case QMetaType::Float: {
        float v;
        if (fromWidth(bytes, &v)) {
            *text = ofFloat(v, &ok);
            if (!ok)
                say(why, QStringLiteral("NaN and infinities have no text form"));
            return ok;
        }
        break;
    }
    case QMetaType::Double: {
        double v;
        if (fromWidth(bytes, &v)) {
            *text = ofDouble(v, &ok);
            if (!ok)
                say(why, QStringLiteral("NaN and infinities have no text form"));
            return ok;
        }
        break;
    }
    case QMetaType::QString:
        *text = QString::fromUtf8(bytes.constData(), bytes.size());
        return true;
    case QMetaType::QByteArray:
        *text = QString::fromLatin1(bytes.toBase64());
        return true;
    default:
        say(why, QStringLiteral("no text form for type %1").arg(typeCode));
        return false;
    }
    say(why,
        QStringLiteral("%1 bytes are no %2")
            .arg(bytes.size())
            .arg(ValueEncoding::typeName(typeCode)));
    return false;
}

bool fromText(int typeCode, QStringView text, QByteArray *bytes, QString *why)
{
    bytes->clear();
    switch (typeCode) {
    case QMetaType::Bool: {
        bool v;
        if (!parseBool(text, &v, why))
            return false;
        ValueEncoding::append(*bytes, v);
        return true;
    }
    case QMetaType::Int: {
        qint32 v;
        if (!parseInt(text, &v, why))
            return false;
        ValueEncoding::append(*bytes, v);
        return true;
    }
    case QMetaType::Float: {
        float v;
        if (!parseFloat(text, &v, why))
            return false;
        ValueEncoding::append(*bytes, v);
        return true;
    }
    case QMetaType::Double: {
        double v;
        if (!parseDouble(text, &v, why))
            return false;
        ValueEncoding::append(*bytes, v);
        return true;
    }
    case QMetaType::QString:
        *bytes = text.toUtf8();
        return true;
    case QMetaType::QByteArray:
        return parseBase64(text, bytes, why);
    }
    say(why, QStringLiteral("no text form for type %1").arg(typeCode));
    return false;
}

} // namespace ValueText
