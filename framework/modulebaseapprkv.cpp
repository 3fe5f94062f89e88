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
    deleteRetired(true);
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
    // A host that heard of it while it started may have destroyed it already.
    if (!m_instances.contains(created))
        return nullptr;
    emit instanceCreated(created);
    return created;
}

void ModuleBaseAppRKV::destroyInstance(ComponentBase *instance)
{
    if (!instance || !m_instances.contains(instance))
        return;
    m_wiring->release(instance);
    m_instances.removeOne(instance);
    if (instance->isNotifying()) {
        instance->setPublishObserver(nullptr);
        instance->blockSignals(true);
        emit instanceDestroyed(instance);
        m_retired.append(instance);
        if (m_retired.size() == 1)
            QMetaObject::invokeMethod(this, &ModuleBaseAppRKV::finishRetired, Qt::QueuedConnection);
        return;
    }
    instance->onDestroy();
    emit instanceDestroyed(instance);
    delete instance;
}

void ModuleBaseAppRKV::finishRetired()
{
    deleteRetired(false);
}

void ModuleBaseAppRKV::deleteRetired(bool all)
{
    // One still telling a host something (the host runs an event loop of its own from there)
    // waits for the next round; with the module, everything goes.
    QList<ComponentBase *> waiting;
    while (!m_retired.isEmpty()) {
        ComponentBase *instance = m_retired.takeFirst();
        if (instance->isNotifying() && !all) {
            waiting.append(instance);
            continue;
        }
        instance->onDestroy();
        delete instance;
    }
    m_retired = waiting;
    if (!m_retired.isEmpty())
        QMetaObject::invokeMethod(this, &ModuleBaseAppRKV::finishRetired, Qt::QueuedConnection);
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
