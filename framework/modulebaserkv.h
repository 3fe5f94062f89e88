#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include "rkvpacket.h"

class ComponentBase;

// Makes a new instance of one component type; the caller owns the result.
using ComponentFactory = ComponentBase *(*)(const QString &instanceName);

// Base of a module: its identity (name, the host endpoint it links to, icon) and the registry of
// its component types, each with a prototype and a factory.
class ModuleBaseRKV : public QObject
{
    Q_OBJECT
public:
    ModuleBaseRKV(const QString &moduleName, const QString &host, const QString &port,
                  QObject *parent = nullptr);
    ~ModuleBaseRKV() override;

    QString moduleName() const { return m_moduleName; }
    QString host() const { return m_host; }
    QString port() const { return m_port; }

    void setIcon(const QString &resourcePath);
    QString icon() const { return m_icon; }

    // Enters a type into the registry under the prototype's typeId. A typeId that is already
    // registered (or 0, a prototype without a type name) is refused: the prototype is deleted,
    // a warning is logged and the result is false.
    bool registerComponentType(ComponentBase *prototype, ComponentFactory factory);

    // Defaults: start() marks the module active and returns true; isActive() tells whether it
    // was started; work() does nothing and returns isActive(); getJsonConfig() describes the
    // module, its types and their value objects; sendPacket() hands the packet to packetReady
    // for whatever link carries it; receiveData() accepts and ignores data.
    virtual bool start();
    virtual bool isActive();
    virtual bool work();
    virtual QJsonObject getJsonConfig();
    virtual void sendPacket(const RKVPacket &packet);
    virtual void receiveData(const QByteArray &data);

    QList<uint> componentTypeIds;
    QHash<uint, ComponentBase *> componentPrototypes;
    QHash<uint, ComponentFactory> componentFactories;

signals:
    void packetReady(const RKVPacket &packet);

private:
    QString m_moduleName;
    QString m_host;
    QString m_port;
    QString m_icon;
    bool m_active = false;
};
