#include "componentbase.h"

#include <QDebug>
#include <QPointer>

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
    emit lineLogged(line);
}

void ComponentBase::setActivity(const QString &activity)
{
    if (activity == m_activity)
        return;
    m_activity = activity;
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
    case ObjectOwner::Event::Receive:
        objectReceiveEvent(object.name);
        break;
    case ObjectOwner::Event::Change:
        objectChangeEvent(object.name);
        break;
    case ObjectOwner::Event::Publish:
        if (m_publishObserver) {
            // What the observer sets off may end this instance (a host reacting to a delivery).
            const QPointer<ComponentBase> alive(this);
            m_publishObserver->objectPublished(*this, object);
            if (!alive)
                return;
        }
        emit published(object.name);
        break;
    }
}

void ComponentBase::objectGone(ObjectBase &object)
{
    m_objects.removeOne(&object);
    object.setOwner(nullptr);
}
