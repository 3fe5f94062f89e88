#pragma once

#include <QByteArray>
#include <QString>

#include <type_traits>

#include "objectbase.h"
#include "textcache.h"
#include "valueencoding.h"

// Typed storage of a value object; its value and meta-values travel as bytes by the rules of
// valueencoding.h. Every read and write of the value goes through valuePtr.
template <typename T> class vyObjectBase : public virtual ObjectBase
{
    static_assert(ValueEncoding::isValueType<T>,
                  "vyObject supports bool, int, float, double, QString and QByteArray");

public:
    static constexpr bool isNumeric = std::is_arithmetic_v<T>;

    bool getMetaValue(QByteArray &out, MetaValue code) override
    {
        if (!testExtFlag(code))
            return false;
        switch (code) {
        case Value:
            if (flags & Readable) {
                // The component may refresh the value here, before it is taken; a host that
                // ends the instance meanwhile gets nothing.
                const LifeGuard guard(*this);
                requestEvent();
                if (!guard.alive())
                    return false;
                vyObjectBase<T>::appendValue(out);
            }
            return true;
        case Minimum:
            ValueEncoding::append(out, minimum);
            return true;
        case Maximum:
            ValueEncoding::append(out, maximum);
            return true;
        case Default:
            ValueEncoding::append(out, defaultValue);
            return true;
        case Extra:
            ValueEncoding::append(out, extra);
            return true;
        case Text1:
            ValueEncoding::append(out, text1);
            return true;
        case Text2:
            ValueEncoding::append(out, text2);
            return true;
        case Text3:
            ValueEncoding::append(out, text3);
            return true;
        case SpecialType:
            ValueEncoding::append(out, specialType);
            return true;
        case Integer:
            ValueEncoding::append(out, integer);
            return true;
        case StringList:
            ValueEncoding::append(out, stringList.join(QLatin1Char(',')));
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
            if (storeValue(in))
                changed = true;
            {
                // What the component does with the write may end it (see LifeGuard).
                const LifeGuard guard(*this);
                receiveEvent();
                if (!guard.alive())
                    return true;
            }
            if (changed)
                changeEvent();
            return true;
        case Minimum:
            ValueEncoding::store(in, &minimum);
            return true;
        case Maximum:
            ValueEncoding::store(in, &maximum);
            return true;
        case Default:
            ValueEncoding::store(in, &defaultValue);
            return true;
        case Extra:
            ValueEncoding::store(in, &extra);
            return true;
        case Text1:
            text1 = ValueEncoding::metaText(in);
            return true;
        case Text2:
            text2 = ValueEncoding::metaText(in);
            return true;
        case Text3:
            text3 = ValueEncoding::metaText(in);
            return true;
        case SpecialType:
            specialType = ValueEncoding::metaText(in);
            return true;
        case Integer:
            // Fewer than four bytes are sign-extended like a short int value; no bytes keep it.
            ValueEncoding::storeInt32(in, &integer);
            integerPositive = integer > 0;
            return true;
        case StringList:
            stringList = ValueEncoding::metaText(in).split(QLatin1Char(','));
            return true;
        }
        return true;
    }

    // Stores in into *slot by the type's rule; true when the stored bytes (or text) differ.
    bool storeBytes(const QByteArray &in, T *slot) { return ValueEncoding::store(in, slot); }

    void appendValue(QByteArray &out) const override
    {
        if constexpr (std::is_same_v<T, QString>)
            m_textCache.append(out, *valuePtr);
        else
            ValueEncoding::append(out, *valuePtr);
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
        typeCode = quint8(ValueEncoding::typeCodeOf<T>());
    }

private:
    bool storeValue(const QByteArray &in)
    {
        if constexpr (std::is_same_v<T, QString>)
            return m_textCache.store(in, valuePtr);
        else
            return ValueEncoding::store(in, valuePtr);
    }

    struct NoCache
    {
    };
    // Text values keep their last bytes both ways (textcache.h); the other types need nothing.
    mutable std::conditional_t<std::is_same_v<T, QString>, TextCache, NoCache> m_textCache;
};
