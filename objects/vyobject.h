#pragma once

#include "vyobjectbase.h"

// The value object components declare as members: vyObject<float> x; vyObject<bool> trigger{true}.
// Nothing is named, flagged, bound or marked present by construction.
template <typename T> class vyObject : public vyObjectBase<T>
{
public:
    vyObject()
        : vyObjectBase<T>(T())
    { }
    explicit vyObject(const T &initial)
        : vyObjectBase<T>(initial)
    { }
};
