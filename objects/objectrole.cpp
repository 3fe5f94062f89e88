#include "objectrole.h"

#include <QMetaType>
#include <QSet>

#include "objectbase.h"

namespace ObjectRole {

Role of(const ObjectBase &object)
{
    if (object.flags & ObjectBase::Setting)
        return Role::Setting;
    const bool writable = object.flags & ObjectBase::Writable;
    const bool readable = object.flags & ObjectBase::Readable;
    if (writable && readable)
        return Role::InputOutput;
    if (writable)
        return Role::Input;
    if (readable)
        return Role::Output;
    return Role::Internal;
}

QString name(Role role)
{
    switch (role) {
    case Role::Setting:
        return QStringLiteral("setting");
    case Role::InputOutput:
        return QStringLiteral("input/output");
    case Role::Input:
        return QStringLiteral("input");
    case Role::Output:
        return QStringLiteral("output");
    case Role::Internal:
        break;
    }
    return QStringLiteral("internal");
}

bool isWritable(const ObjectBase &object)
{
    return object.flags & ObjectBase::Writable;
}

bool isWireSource(const ObjectBase &object)
{
    return (object.flags & ObjectBase::Connectable) && (object.flags & ObjectBase::Readable)
        && !(object.flags & ObjectBase::Setting);
}

bool isWireTarget(const ObjectBase &object)
{
    return (object.flags & ObjectBase::Connectable) && (object.flags & ObjectBase::Writable);
}

int readIntervalMs(const ObjectBase &object)
{
    // Only what no host writes is filled on request; whether wires may start there does not
    // change how often a host reads it.
    return of(object) == Role::Output && object.testExtFlag(ObjectBase::Integer)
            && object.integer > 0
        ? object.integer
        : 0;
}

bool isEvent(const ObjectBase &object)
{
    return object.event && of(object) == Role::Output;
}

bool isChoice(const ObjectBase &object)
{
    if (object.typeCode != QMetaType::Int || !object.testExtFlag(ObjectBase::StringList)
        || object.stringList.isEmpty())
        return false;
    QSet<QString> seen;
    for (const QString &choice : object.stringList) {
        if (choice.isEmpty() || seen.contains(choice))
            return false;
        seen.insert(choice);
    }
    return true;
}

} // namespace ObjectRole
