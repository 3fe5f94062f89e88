#pragma once

class ComponentBase;
class ObjectBase;

// Told synchronously, on the publishing thread, whenever a component's value object publishes a
// value (setEvent), before the component's published() signal. The wiring of a module is one.
class PublishObserver
{
public:
    virtual void objectPublished(ComponentBase &component, ObjectBase &object) = 0;

protected:
    ~PublishObserver() = default;
};
