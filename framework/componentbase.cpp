#include "componentbase.h"

#include <QDebug>

// A mark on the stack while some code of the instance's runs: one chain marks the time it spends
// telling its hosts something (a host that writes to the instance from a publication makes it
// publish again, so marks nest), the other its own handler of a host write. A host may delete
// the instance under any mark; the destructor records that in every mark held, so that nothing
// touches it after. Unlike a QPointer it costs no atomic count, which every host write and
// publication would pay.
class ComponentBase::StackMark
{
public:
    StackMark(ComponentBase *component, StackMark *ComponentBase::*chain)
        : m_component(component)
        , m_chain(chain)
        , m_outer(component->*chain)
    {
        component->*chain = this;
    }
    ~StackMark()
    {
        if (!gone)
            m_component->*m_chain = m_outer;
    }
    StackMark(const StackMark &) = delete;
    StackMark &operator=(const StackMark &) = delete;

    static void componentGone(StackMark *innermost)
    {
        for (StackMark *m = innermost; m; m = m->m_outer)
            m->gone = true;
    }

    bool gone = false;

private:
    ComponentBase *m_component;
    StackMark *ComponentBase::*m_chain;
    StackMark *m_outer;
};

ComponentBase::ComponentBase(QObject *parent)
    : QObject(parent)
{
    adoptOwnObject(description, QStringLiteral("description"));
    adoptOwnObject(instanceName, QStringLiteral("instanceName"));
    adoptOwnObject(logEnabled, QStringLiteral("logEnabled"));
}

ComponentBase::ComponentBase(const QString &typeName, const QString &desc, QObject *parent)
    : ComponentBase(parent)
{
    setName(typeName);
    *description.valuePtr = desc;
}

ComponentBase::~ComponentBase()
{
    StackMark::componentGone(m_notifying);
    StackMark::componentGone(m_handling);
    // Members of derived classes are gone by now; our own objects go after this body, so nothing
    // may call back into the lists below.
    for (ObjectBase *object : qAsConst(m_objects))
        object->setOwner(nullptr);
    m_objects.clear();
    description.setOwner(nullptr);
    instanceName.setOwner(nullptr);
    logEnabled.setOwner(nullptr);
}

void ComponentBase::adoptOwnObject(ObjectBase &object, const QString &name)
{
    // Framework-held objects publish through this component but are not among the bound objects.
    object.name = name;
    object.setOwner(this);
    object.setExtFlag(ObjectBase::Value);
}

void ComponentBase::setName(const QString &typeName)
{
    m_typeName = typeName;
    typeId = typeIdOf(typeName);
}

void ComponentBase::setIcon(const QString &resourcePath)
{
    m_icon = resourcePath;
}

void ComponentBase::log(const QString &line)
{
    m_log.append(line);
    while (m_log.size() > maxLogLines)
        m_log.removeFirst();
    const StackMark notifying(this, &ComponentBase::m_notifying);
    emit lineLogged(line);
}

void ComponentBase::setActivity(const QString &activity)
{
    if (activity == m_activity)
        return;
    m_activity = activity;
    const StackMark notifying(this, &ComponentBase::m_notifying);
    emit activityChanged(activity);
}

bool ComponentBase::bindObject(ObjectBase &object)
{
    if (object.name.isEmpty() || object.owner() || this->object(object.name)) {
        qWarning().noquote() << "ComponentBase: cannot bind object" << object.name << "to"
                             << m_typeName << "(empty, duplicate or already bound name)";
        return false;
    }
    object.setOwner(this);
    // Every bound object can be read by the host, so Value counts as present from here on.
    object.setExtFlag(ObjectBase::Value);
    m_objects.append(&object);
    return true;
}

bool ComponentBase::registerObject(ObjectBase &object, const QString &name, quint8 flags)
{
    object.name = name;
    object.flags |= flags;
    return bindObject(object);
}

ObjectBase *ComponentBase::object(const QString &name) const
{
    for (ObjectBase *object : m_objects) {
        if (object->name == name)
            return object;
    }
    return nullptr;
}

uint ComponentBase::typeIdOf(const QString &typeName)
{
    quint32 hash = 2166136261u;
    for (const char byte : typeName.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

void ComponentBase::onCreate()
{ }
void ComponentBase::onDestroy()
{ }
void ComponentBase::objectRequestEvent(QString)
{ }
void ComponentBase::objectReceiveEvent(QString)
{ }
void ComponentBase::objectChangeEvent(QString)
{ }

void ComponentBase::objectEvent(ObjectBase &object, ObjectOwner::Event event)
{
    switch (event) {
    case ObjectOwner::Event::Request:
        objectRequestEvent(object.name);
        break;
    case ObjectOwner::Event::Receive: {
        {
            // What the component does with the write may end it: then no host is told of it.
            const StackMark handling(this, &ComponentBase::m_handling);
            objectReceiveEvent(object.name);
            if (handling.gone)
                return;
        }
        const StackMark notifying(this, &ComponentBase::m_notifying);
        emit written(object.name);
        break;
    }
    case ObjectOwner::Event::Change:
        objectChangeEvent(object.name);
        break;
    case ObjectOwner::Event::Publish: {
        const StackMark notifying(this, &ComponentBase::m_notifying);
        if (m_publishObserver) {
            // What the observer sets off may end this instance (a host reacting to a delivery).
            m_publishObserver->objectPublished(*this, object);
            if (notifying.gone)
                return;
        }
        emit published(object.name);
        break;
    }
    }
}

void ComponentBase::objectGone(ObjectBase &object)
{
    m_objects.removeOne(&object);
    object.setOwner(nullptr);
}
