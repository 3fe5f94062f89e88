#include "valueencoding.h"

namespace ValueEncoding {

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

bool isKnownType(int typeCode)
{
    switch (typeCode) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    }
    return false;
}

bool isNumeric(int typeCode)
{
    return typeCode == QMetaType::Int || typeCode == QMetaType::Float
        || typeCode == QMetaType::Double;
}

namespace {

template <typename T> QByteArray encoded(const T &v)
{
    QByteArray out;
    append(out, v);
    return out;
}

template <typename T> QVariant fixedWidth(const QByteArray &bytes)
{
    if (bytes.size() != int(sizeof(T)))
        return QVariant();
    T v;
    std::memcpy(&v, bytes.constData(), sizeof(T));
    return QVariant::fromValue(v);
}

} // namespace

QByteArray encode(int typeCode, const QVariant &value)
{
    switch (typeCode) {
    case QMetaType::Bool:
        return encoded(value.toBool());
    case QMetaType::Int:
        return encoded(value.toInt());
    case QMetaType::Float:
        return encoded(value.toFloat());
    case QMetaType::Double:
        return encoded(value.toDouble());
    case QMetaType::QString:
        return encoded(value.toString());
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
    case QMetaType::Int:
        return fixedWidth<qint32>(bytes);
    case QMetaType::Float:
        return fixedWidth<float>(bytes);
    case QMetaType::Double:
        return fixedWidth<double>(bytes);
    case QMetaType::QString:
        return QString::fromUtf8(bytes.constData(), bytes.size());
    case QMetaType::QByteArray:
        return bytes;
    }
    return QVariant();
}

} // namespace ValueEncoding
