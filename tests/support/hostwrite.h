#pragma once

#include <QByteArray>
#include <QString>

#include <type_traits>

#include "componentbase.h"

// A host write of a numeric or bool value: its bytes, as they arrive from a host, handed to the
// component's object through setMetaValue(Value). False when the component has no such object.
template <typename T> bool hostWrite(ComponentBase &component, const QString &name, T value)
{
    static_assert(std::is_arithmetic<T>::value, "numbers and bool only");
    ObjectBase *object = component.object(name);
    if (!object)
        return false;
    return object->setMetaValue(QByteArray(reinterpret_cast<const char *>(&value), sizeof value),
                                ObjectBase::Value);
}
