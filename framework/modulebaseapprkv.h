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
    QList<ComponentBase *> m_instances;
    std::unique_ptr<Wiring> m_wiring;
};
