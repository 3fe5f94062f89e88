#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstring>
#include <type_traits>

// The bytes a host exchanges for a value, in one place: the templates serve vyObjectBase<T>, the
// functions taking a type code serve code that holds an ObjectBase* and knows its type only at run
// time.
//
// Numbers are little-endian, as in memory on the machines we run on: bool one byte 0 or 1, int
// four bytes of two's complement, float and double their IEEE 754 bytes. Strings are UTF-8 without
// a terminator, byte arrays go as they are. Meta texts (Text1..3, SpecialType, StringList) are
// UTF-8 too, but end at their first zero byte when they are written.
namespace ValueEncoding {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the byte encoding assumes a little-endian machine");

template <typename T>
constexpr bool isValueType
    = std::is_same_v<
          T,
          bool> || std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>;

// The type code of T: its QMetaType id.
template <typename T> constexpr int typeCodeOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return QMetaType::Bool;
    else if constexpr (std::is_same_v<T, int>)
        return QMetaType::Int;
    else if constexpr (std::is_same_v<T, float>)
        return QMetaType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return QMetaType::Double;
    else if constexpr (std::is_same_v<T, QString>)
        return QMetaType::QString;
    else
        return QMetaType::QByteArray;
}

template <typename T> void append(QByteArray &out, const T &v)
{
    if constexpr (std::is_same_v<T, QString>)
        out.append(v.toUtf8());
    else if constexpr (std::is_same_v<T, QByteArray>)
        out.append(v);
    else if constexpr (std::is_same_v<T, bool>)
        out.append(v ? '\1' : '\0');
    else
        out.append(reinterpret_cast<const char *>(&v), int(sizeof(T)));
}

// The int rule: four bytes are copied; fewer are sign-extended from the top bit of the last byte,
// more are cut to the first four. Only the bytes that are copied are compared. No bytes at all
// carry no number: the slot keeps its value. True when the copied bytes differ.
inline bool storeInt32(const QByteArray &in, qint32 *slot)
{
    const int n = in.size();
    if (n == 0)
        return false;
    const int k = qMin(n, 4);
    const bool diff = std::memcmp(slot, in.constData(), size_t(k)) != 0;
    if (n != 4) {
        const bool negative = quint8(in.at(n - 1)) & 0x80;
        std::memset(slot, negative ? 0xff : 0x00, 4);
    }
    std::memcpy(slot, in.constData(), size_t(k));
    return diff;
}

// Stores in into *slot by the rule of T; true when the stored bytes (or text) differ from what
// the slot held. bool, float and double take exactly their width and keep their value otherwise.
template <typename T> bool store(const QByteArray &in, T *slot)
{
    if constexpr (std::is_same_v<T, QString>) {
        // A value text takes all bytes, zero bytes included.
        QString text = QString::fromUtf8(in.constData(), in.size());
        const bool diff = text != *slot;
        *slot = std::move(text);
        return diff;
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        const bool diff = in.size() != slot->size()
            || std::memcmp(in.constData(), slot->constData(), size_t(in.size())) != 0;
        *slot = in;
        return diff;
    } else if constexpr (std::is_same_v<T, int>) {
        return storeInt32(in, slot);
    } else {
        if (in.size() != int(sizeof(T)))
            return false;
        const bool diff = std::memcmp(slot, in.constData(), sizeof(T)) != 0;
        if constexpr (std::is_same_v<T, bool>)
            *slot = in.at(0) != 0; // any other byte than 0 counts as true; never an invalid bool
        else
            std::memcpy(slot, in.constData(), sizeof(T));
        return diff;
    }
}

// Meta texts end at the first zero byte.
inline QString metaText(const QByteArray &in)
{
    return QString::fromUtf8(in.constData(), int(qstrnlen(in.constData(), uint(in.size()))));
}

// "bool", "int", "float", "double", "QString", "QByteArray"; the number for other codes.
QString typeName(int typeCode);
bool isKnownType(int typeCode);
bool isNumeric(int typeCode);

// The host bytes of value for a type code; empty for an unknown type.
QByteArray encode(int typeCode, const QVariant &value);
// The value held in bytes of exactly the type's width; an invalid QVariant when the bytes do not
// fit the type or the type is unknown.
QVariant decode(int typeCode, const QByteArray &bytes);

} // namespace ValueEncoding
