#pragma once

#include <QStringList>

#include "vyobject.h"

// The meta-values a component gives a setting after registering it, as hosts read them: bounds,
// the default (the value the object holds at that moment) and the names of a choice. Each call
// sets the value and its flag together.
class MetaValues
{
public:
    template <class T> static void setDefault(vyObject<T> &object)
    {
        object.defaultValue = *object.valuePtr;
        object.setExtFlag(ObjectBase::Default);
    }

    // The lowest value, and the default.
    template <class T> static void setMinimum(vyObject<T> &object, T lowest)
    {
        object.minimum = lowest;
        object.setExtFlag(ObjectBase::Minimum);
        setDefault(object);
    }

    // The lowest and the highest value, and the default.
    template <class T> static void setRange(vyObject<T> &object, T lowest, T highest)
    {
        object.maximum = highest;
        object.setExtFlag(ObjectBase::Maximum);
        setMinimum(object, lowest);
    }

    // A choice among names: the value is an index into them (0 … count - 1), and the default.
    static void setChoice(vyObject<int> &object, const QStringList &names);

    // Not a meta-value: an output whose every publication is news rather than a new state (see
    // ObjectRole::isEvent), declared where the component registers it.
    static void declareEvent(ObjectBase &object) { object.event = true; }
};
