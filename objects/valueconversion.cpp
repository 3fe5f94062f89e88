#include "valueconversion.h"

#include <QMetaType>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "valueencoding.h"
#include "valuetext.h"

namespace ValueConversion {

namespace {

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// A number or bool read from host bytes, without allocating.
struct Number
{
    enum Kind { Bool, Int, Float, Double } kind;
    bool b = false;
    qint32 i = 0;
    float f = 0;
    double d = 0;

    bool isNaN() const
    {
        return (kind == Float && std::isnan(f)) || (kind == Double && std::isnan(d));
    }
    double asDouble() const
    {
        switch (kind) {
        case Bool:
            return b ? 1 : 0;
        case Int:
            return i;
        case Float:
            return double(f);
        case Double:
            return d;
        }
        return 0;
    }
};

template <typename T> bool readFixed(const QByteArray &bytes, T *value)
{
    if (bytes.size() != int(sizeof(T)))
        return false;
    std::memcpy(value, bytes.constData(), sizeof(T));
    return true;
}

bool readNumber(int type, const QByteArray &bytes, Number *n)
{
    switch (type) {
    case QMetaType::Bool:
        n->kind = Number::Bool;
        if (bytes.size() != 1)
            return false;
        n->b = bytes.at(0) != 0;
        return true;
    case QMetaType::Int:
        n->kind = Number::Int;
        return readFixed(bytes, &n->i);
    case QMetaType::Float:
        n->kind = Number::Float;
        return readFixed(bytes, &n->f);
    case QMetaType::Double:
        n->kind = Number::Double;
        return readFixed(bytes, &n->d);
    }
    return false;
}

// Truncated toward zero and clamped to the int range.
qint32 toInt(double v)
{
    if (v >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(v);
}

// The host bytes of a number (valueencoding.h) written over *to, in the room it has: one resize
// and a copy the compiler does inline, as this runs for every value a wire delivers.
// The nearest float, and from halfway past the largest float on, the infinity of that sign (a
// plain conversion of a double beyond the float range is undefined).
float toFloat(double v)
{
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr double halfwayPast = 0x1.ffffffp+127;
    if (std::fabs(v) > double(largest)) {
        const float magnitude
            = std::fabs(v) >= halfwayPast ? std::numeric_limits<float>::infinity() : largest;
        return v < 0 ? -magnitude : magnitude;
    }
    return float(v);
}

template <typename T> void put(QByteArray *to, const T &value)
{
    to->resize(int(sizeof(T)));
    if constexpr (std::is_same_v<T, bool>)
        to->data()[0] = value ? '\1' : '\0';
    else
        std::memcpy(to->data(), &value, sizeof(T));
}

bool numberToNumber(const Number &n, int toType, QByteArray *to, QString *why)
{
    switch (toType) {
    case QMetaType::Bool:
        if (n.isNaN()) {
            say(why, QStringLiteral("NaN is neither true nor false"));
            return false;
        }
        put(to, n.kind == Number::Bool ? n.b : n.asDouble() != 0);
        return true;
    case QMetaType::Int:
        if (n.isNaN()) {
            say(why, QStringLiteral("NaN is no int"));
            return false;
        }
        put(to, n.kind == Number::Int ? n.i : toInt(n.asDouble()));
        return true;
    case QMetaType::Float:
        // int to float and double to float take the nearest float.
        put(to,
            n.kind == Number::Float     ? n.f
                : n.kind == Number::Int ? float(n.i)
                                        : toFloat(n.asDouble()));
        return true;
    case QMetaType::Double:
        put(to, n.asDouble());
        return true;
    }
    return false;
}

bool numberToText(const Number &n, QString *text, QString *why)
{
    bool ok = true;
    switch (n.kind) {
    case Number::Bool:
        *text = ValueText::ofBool(n.b);
        break;
    case Number::Int:
        *text = ValueText::ofInt(n.i);
        break;
    case Number::Float:
        *text = ValueText::ofFloat(n.f, &ok);
        break;
    case Number::Double:
        *text = ValueText::ofDouble(n.d, &ok);
        break;
    }
    if (!ok)
        say(why, QStringLiteral("NaN and infinities have no text form"));
    return ok;
}

} // namespace

bool convert(int fromType, const QByteArray &from, int toType, QByteArray *to, QString *why)
{
    const bool fromText = fromType == QMetaType::QString || fromType == QMetaType::QByteArray;
    const bool toText = toType == QMetaType::QString || toType == QMetaType::QByteArray;
    if (!ValueEncoding::isKnownType(fromType) || !ValueEncoding::isKnownType(toType)) {
        say(why,
            QStringLiteral("no conversion from %1 to %2")
                .arg(ValueEncoding::typeName(fromType), ValueEncoding::typeName(toType)));
        return false;
    }

    // Both texts: QString and QByteArray hold the same UTF-8 bytes; sharing them costs nothing.
    if (fromText && toText) {
        *to = from;
        return true;
    }

    if (fromText) {
        // A QString's bytes are its UTF-8, a QByteArray is taken as UTF-8 text as well.
        const QString text = QString::fromUtf8(from.constData(), from.size());
        return ValueText::fromText(toType, text, to, why);
    }

    // A number of the same type is copied into the room *to has. Sharing from's bytes instead
    // would leave both arrays shared, and the caller's next write into from (a wire refilling its
    // source bytes) would have to allocate a copy.
    if (fromType == toType) {
        if (to != &from) {
            to->resize(from.size());
            std::memcpy(to->data(), from.constData(), size_t(from.size()));
        }
        return true;
    }

    Number n;
    if (!readNumber(fromType, from, &n)) {
        say(why,
            QStringLiteral("%1 bytes are no %2")
                .arg(from.size())
                .arg(ValueEncoding::typeName(fromType)));
        return false;
    }
    if (!toText)
        return numberToNumber(n, toType, to, why);

    QString text;
    if (!numberToText(n, &text, why))
        return false;
    *to = text.toUtf8();
    return true;
}

} // namespace ValueConversion
