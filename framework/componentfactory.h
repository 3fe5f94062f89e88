#pragma once

#include <QString>

#include "componentbase.h"

// The factory of a component type T: a new instance with no parent, owned by the caller. A
// non-empty name becomes the instance's instanceName and is published; an empty one leaves
// instanceName as the constructor left it.
template <class T> ComponentBase *createComponent(const QString &instanceName)
{
    auto *component = new T(nullptr);
    if (!instanceName.isEmpty()) {
        *component->instanceName.valuePtr = instanceName;
        component->instanceName.setEvent();
    }
    return component;
}
