#include "modulebaseapprkv.h"

#include <QDebug>

#include "componentbase.h"
#include "wiring.h"

ModuleBaseAppRKV::ModuleBaseAppRKV(const QString &moduleName, const QString &host,
                                   const QString &port, QObject *parent)
    : ModuleBaseRKV(moduleName, host, port, parent)
    , m_wiring(std::make_unique<Wiring>(*this))
{ }

ModuleBaseAppRKV::~ModuleBaseAppRKV()
{
    while (!m_instances.isEmpty())
        destroyInstance(m_instances.last());
}

ComponentBase *ModuleBaseAppRKV::createInstance(uint typeId, const QString &instanceName)
{
    const ComponentFactory factory = componentFactories.value(typeId);
    if (!factory) {
        qWarning() << "ModuleBaseAppRKV: no component type with id" << typeId;
        return nullptr;
    }
    const QString name = instanceName.isEmpty() ? uniqueInstanceName(typeId) : instanceName;
    if (instance(name)) {
        qWarning().noquote() << "ModuleBaseAppRKV: instance name" << name << "is already in use";
        return nullptr;
    }
    ComponentBase *created = factory(name);
    m_instances.append(created);
    created->onCreate();
    emit instanceCreated(created);
    return created;
}

void ModuleBaseAppRKV::destroyInstance(ComponentBase *instance)
{
    if (!instance || !m_instances.contains(instance))
        return;
    m_wiring->release(instance);
    m_instances.removeOne(instance);
    instance->onDestroy();
    emit instanceDestroyed(instance);
    delete instance;
}

ComponentBase *ModuleBaseAppRKV::instance(const QString &instanceName) const
{
    for (ComponentBase *c : m_instances) {
        if (*c->instanceName.valuePtr == instanceName)
            return c;
    }
    return nullptr;
}

QString ModuleBaseAppRKV::uniqueInstanceName(uint typeId) const
{
    const ComponentBase *prototype = componentPrototypes.value(typeId);
    const QString base = prototype ? prototype->typeName() : QStringLiteral("Component");
    for (int i = 1;; ++i) {
        const QString candidate = base + QString::number(i);
        if (!instance(candidate))
            return candidate;
    }
}
