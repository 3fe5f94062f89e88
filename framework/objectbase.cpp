#include "objectbase.h"

#include "componentbase.h"

ObjectBase::ObjectBase() = default;

ObjectBase::~ObjectBase()
{
    if (m_owner)
        m_owner->unbindObject(*this);
}

void ObjectBase::setEvent()
{
    if (m_owner)
        m_owner->objectPublished(*this);
}

void ObjectBase::setInteger(qint32 value)
{
    integer = value;
    integerPositive = value > 0;
    setExtFlag(Integer);
}

void ObjectBase::setExtFlag(MetaValue code)
{
    const int c = int(code);
    if (c >= 0 && c < 64)
        m_presentBits |= quint64(1) << c;
    else
        m_presentOther.insert(c);
}

bool ObjectBase::testExtFlag(MetaValue code) const
{
    const int c = int(code);
    if (c >= 0 && c < 64)
        return (m_presentBits >> c) & 1u;
    return m_presentOther.contains(c);
}

QByteArray ObjectBase::peekValue()
{
    // A peek must not look like a host read: the component is not asked to refresh, and inputs
    // (which the host may not read) still show what they hold.
    QByteArray out;
    const quint8 savedFlags = flags;
    const bool wasPresent = testExtFlag(Value);
    flags |= Readable;
    m_peeking = true;
    setExtFlag(Value);
    getMetaValue(out, Value);
    m_peeking = false;
    flags = savedFlags;
    if (!wasPresent)
        m_presentBits &= ~quint64(1);
    return out;
}

void ObjectBase::requestEvent()
{
    if (m_owner && !m_peeking)
        m_owner->objectRequestEvent(name);
}

void ObjectBase::receiveEvent()
{
    if (m_owner)
        m_owner->objectReceiveEvent(name);
}

void ObjectBase::changeEvent()
{
    if (!m_owner)
        return;
    m_owner->objectChangeEvent(name);
    // The change has been delivered: the next write is compared afresh.
    changed = false;
}
