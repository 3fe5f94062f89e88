#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstring>
#include <type_traits>

#include "objectbase.h"

// Typed storage of a value object and the byte encoding of its value and meta-values.
//
// Numbers are exchanged in little-endian order (as in memory on the machines we run on), strings
// as UTF-8, byte arrays as they are. Every read and write of the value goes through valuePtr.
template <typename T>
class vyObjectBase : public virtual ObjectBase
{
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float>
                          || std::is_same_v<T, double> || std::is_same_v<T, QString>
                          || std::is_same_v<T, QByteArray>,
                  "vyObject supports bool, int, float, double, QString and QByteArray");
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the byte encoding assumes a little-endian machine");

public:
    static constexpr bool isNumeric = std::is_arithmetic_v<T>;

    bool getMetaValue(QByteArray &out, MetaValue code) override
    {
        if (!testExtFlag(code))
            return false;
        switch (code) {
        case Value:
            if (flags & Readable) {
                // The component may refresh the value here, before it is taken.
                requestEvent();
                appendEncoded(out, *valuePtr);
            }
            return true;
        case Minimum:
            appendEncoded(out, minimum);
            return true;
        case Maximum:
            appendEncoded(out, maximum);
            return true;
        case Default:
            appendEncoded(out, defaultValue);
            return true;
        case Extra:
            appendEncoded(out, extra);
            return true;
        case Text1:
            out.append(text1.toUtf8());
            return true;
        case Text2:
            out.append(text2.toUtf8());
            return true;
        case Text3:
            out.append(text3.toUtf8());
            return true;
        case SpecialType:
            out.append(specialType.toUtf8());
            return true;
        case Integer: {
            const qint32 v = integer;
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
            return true;
        }
        case StringList:
            out.append(stringList.join(QLatin1Char(',')).toUtf8());
            return true;
        }
        return false;
    }

    bool setMetaValue(const QByteArray &in, MetaValue code) override
    {
        setExtFlag(code);
        switch (code) {
        case Value:
            if (!(flags & Writable))
                return true;
            if (storeBytes(in, valuePtr))
                changed = true;
            receiveEvent();
            if (changed)
                changeEvent();
            return true;
        case Minimum:
            storeBytes(in, &minimum);
            return true;
        case Maximum:
            storeBytes(in, &maximum);
            return true;
        case Default:
            storeBytes(in, &defaultValue);
            return true;
        case Extra:
            storeBytes(in, &extra);
            return true;
        case Text1:
            text1 = metaText(in);
            return true;
        case Text2:
            text2 = metaText(in);
            return true;
        case Text3:
            text3 = metaText(in);
            return true;
        case SpecialType:
            specialType = metaText(in);
            return true;
        case Integer:
            // Fewer than four bytes are sign-extended like a short int value; no bytes keep it.
            storeInt32(in, &integer);
            integerPositive = integer > 0;
            return true;
        case StringList:
            stringList = metaText(in).split(QLatin1Char(','));
            return true;
        }
        return true;
    }

    // Stores in into *slot by the type's rule; true when the stored bytes (or text) differ.
    bool storeBytes(const QByteArray &in, T *slot)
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

    T value;
    T *valuePtr;
    T minimum;
    T maximum;
    T defaultValue;
    T extra;

protected:
    explicit vyObjectBase(const T &initial)
        : value(initial)
        , valuePtr(&value)
        , minimum()
        , maximum()
        , defaultValue()
        , extra()
    {
        valueSize = isNumeric ? quint16(sizeof(T)) : 0;
        typeCode = quint8(qMetaTypeId<T>());
    }

private:
    static void appendEncoded(QByteArray &out, const T &v)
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

    // Meta texts end at the first zero byte.
    static QString metaText(const QByteArray &in)
    {
        return QString::fromUtf8(in.constData(), int(qstrnlen(in.constData(), uint(in.size()))));
    }

    // The int rule: four bytes are copied; fewer are sign-extended from the top bit of the last
    // byte, more are cut to the first four. Only the bytes that are copied are compared. No bytes
    // at all carry no number: the slot keeps its value.
    static bool storeInt32(const QByteArray &in, qint32 *slot)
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
};
