#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "modulebaserkv.h"

// A module as an application hosts it: besides the registry, the working instances.
//
// Host API: createInstance() makes a named instance through its type's factory and starts it
// (onCreate); destroyInstance() removes its wires, stops it (onDestroy) and deletes it. Instance
// names are unique within the module. wiring() holds the wires between the instances.
//
// A host may destroy an instance from anything the instance tells it. The instance's own code is
// then still on the stack, so it leaves the module's list and falls silent at once
// (instanceDestroyed() is emitted, it emits nothing more), and it is stopped and deleted when the
// event loop next runs, or with the module.
class Wiring;

class ModuleBaseAppRKV : public ModuleBaseRKV
{
    Q_OBJECT
public:
    ModuleBaseAppRKV(const QString &moduleName, const QString &host, const QString &port,
                     QObject *parent = nullptr);
    ~ModuleBaseAppRKV() override;

    // Null, with a warning, for an unknown type or an instance name already in use. An empty
    // name is replaced by a unique one made from the type name.
    ComponentBase *createInstance(uint typeId, const QString &instanceName);
    void destroyInstance(ComponentBase *instance);

    const QList<ComponentBase *> &instances() const { return m_instances; }
    ComponentBase *instance(const QString &instanceName) const;
    // "Mouse1", "Mouse2", ...: the first name of that form not in use.
    QString uniqueInstanceName(uint typeId) const;

    Wiring *wiring() const { return m_wiring.get(); }

signals:
    void instanceCreated(ComponentBase *instance);
    void instanceDestroyed(ComponentBase *instance);

private:
    void finishRetired();
    void deleteRetired(bool all);

    QList<ComponentBase *> m_instances;
    // Destroyed while they were telling a host something; stopped and deleted later.
    QList<ComponentBase *> m_retired;
    std::unique_ptr<Wiring> m_wiring;
};
