#pragma once

class ObjectBase;

// What a value object tells the one that it is bound to (a component): the host is about to read
// it, the host wrote it, the write changed it, or it published a value of its own. The value
// objects know nothing more of their owner, so they build without the component layer.
class ObjectOwner
{
public:
    enum class Event { Request, Receive, Change, Publish };

    virtual void objectEvent(ObjectBase &object, Event event) = 0;
    // The object is going away while still bound.
    virtual void objectGone(ObjectBase &object) = 0;

protected:
    ~ObjectOwner() = default;
};
