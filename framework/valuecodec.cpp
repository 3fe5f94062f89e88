#include "valuecodec.h"

#include <QMetaType>

#include <cstring>

namespace ValueCodec {

QString typeName(int typeCode)
{
    switch (typeCode) {
    case QMetaType::Bool:
        return QStringLiteral("bool");
    case QMetaType::Int:
        return QStringLiteral("int");
    case QMetaType::Float:
        return QStringLiteral("float");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::QString:
        return QStringLiteral("QString");
    case QMetaType::QByteArray:
        return QStringLiteral("QByteArray");
    }
    return QString::number(typeCode);
}

bool isNumeric(int typeCode)
{
    return typeCode == QMetaType::Int || typeCode == QMetaType::Float
            || typeCode == QMetaType::Double;
}

namespace {

template <typename T>
QByteArray raw(T v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), int(sizeof v));
}

template <typename T>
bool unraw(const QByteArray &bytes, T *v)
{
    if (bytes.size() != int(sizeof(T)))
        return false;
    std::memcpy(v, bytes.constData(), sizeof(T));
    return true;
}

} // namespace

QByteArray encode(int typeCode, const QVariant &value)
{
    switch (typeCode) {
    case QMetaType::Bool:
        return QByteArray(1, value.toBool() ? '\1' : '\0');
    case QMetaType::Int:
        return raw<qint32>(value.toInt());
    case QMetaType::Float:
        return raw<float>(value.toFloat());
    case QMetaType::Double:
        return raw<double>(value.toDouble());
    case QMetaType::QString:
        return value.toString().toUtf8();
    case QMetaType::QByteArray:
        return value.toByteArray();
    }
    return QByteArray();
}

QVariant decode(int typeCode, const QByteArray &bytes)
{
    switch (typeCode) {
    case QMetaType::Bool:
        return bytes.size() == 1 ? QVariant(bytes.at(0) != 0) : QVariant();
    case QMetaType::Int: {
        qint32 v;
        return unraw(bytes, &v) ? QVariant(v) : QVariant();
    }
    case QMetaType::Float: {
        float v;
        return unraw(bytes, &v) ? QVariant(v) : QVariant();
    }
    case QMetaType::Double: {
        double v;
        return unraw(bytes, &v) ? QVariant(v) : QVariant();
    }
    case QMetaType::QString:
        return QString::fromUtf8(bytes.constData(), bytes.size());
    case QMetaType::QByteArray:
        return bytes;
    }
    return QVariant();
}

QString display(int typeCode, const QByteArray &bytes)
{
    const QVariant v = decode(typeCode, bytes);
    if (!v.isValid())
        return QStringLiteral("(%1 bytes)").arg(bytes.size());
    switch (typeCode) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Float:
        return QString::number(double(v.toFloat()), 'g', 7);
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 10);
    case QMetaType::QByteArray:
        return toHex(bytes);
    }
    return v.toString();
}

QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QByteArray fromHex(const QString &text, bool *ok)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    bool valid = digits.size() % 2 == 0;
    for (const QChar c : qAsConst(digits)) {
        if (!valid)
            break;
        valid = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    }
    if (ok)
        *ok = valid;
    return valid ? QByteArray::fromHex(digits.toLatin1()) : QByteArray();
}

} // namespace ValueCodec
