#include "objectbase.h"

#include "objectowner.h"

ObjectBase::ObjectBase() = default;

ObjectBase::~ObjectBase()
{
    if (m_liveFlag)
        *m_liveFlag = false;
    if (m_owner)
        m_owner->objectGone(*this);
}

void ObjectBase::setEvent()
{
    if (m_owner)
        m_owner->objectEvent(*this, ObjectOwner::Event::Publish);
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

QByteArray ObjectBase::peekValue() const
{
    QByteArray out;
    appendValue(out);
    return out;
}

void ObjectBase::requestEvent()
{
    if (m_owner)
        m_owner->objectEvent(*this, ObjectOwner::Event::Request);
}

void ObjectBase::receiveEvent()
{
    if (m_owner)
        m_owner->objectEvent(*this, ObjectOwner::Event::Receive);
}

void ObjectBase::changeEvent()
{
    if (!m_owner)
        return;
    const LifeGuard guard(*this);
    m_owner->objectEvent(*this, ObjectOwner::Event::Change);
    // The change has been delivered: the next write is compared afresh.
    if (guard.alive())
        changed = false;
}
