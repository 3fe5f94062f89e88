#include "modulebaserkv.h"

#include <QDebug>
#include <QJsonArray>

#include "componentbase.h"
#include "valueencoding.h"

ModuleBaseRKV::ModuleBaseRKV(const QString &moduleName, const QString &host, const QString &port,
                             QObject *parent)
    : QObject(parent)
    , m_moduleName(moduleName)
    , m_host(host)
    , m_port(port)
{ }

// The prototypes belong to the registry: they go with the module.
ModuleBaseRKV::~ModuleBaseRKV()
{
    qDeleteAll(componentPrototypes);
}

void ModuleBaseRKV::setIcon(const QString &resourcePath)
{
    m_icon = resourcePath;
}

bool ModuleBaseRKV::registerComponentType(ComponentBase *prototype, ComponentFactory factory)
{
    if (!prototype || !factory)
        return false;
    const uint id = prototype->typeId;
    if (id == 0 || componentPrototypes.contains(id) || componentTypeIds.contains(id)) {
        qWarning().noquote() << "ModuleBaseRKV: refused component type" << prototype->typeName()
                             << "- type id" << id << "is already registered or unset";
        delete prototype;
        return false;
    }
    componentTypeIds.append(id);
    componentPrototypes.insert(id, prototype);
    componentFactories.insert(id, factory);
    return true;
}

bool ModuleBaseRKV::start()
{
    m_active = true;
    return true;
}

bool ModuleBaseRKV::isActive()
{
    return m_active;
}

bool ModuleBaseRKV::work()
{
    return isActive();
}

QJsonObject ModuleBaseRKV::getJsonConfig()
{
    QJsonArray types;
    for (const uint id : qAsConst(componentTypeIds)) {
        const ComponentBase *prototype = componentPrototypes.value(id);
        if (!prototype)
            continue;
        QJsonArray objects;
        for (const ObjectBase *object : prototype->objects()) {
            objects.append(QJsonObject {
                { QStringLiteral("name"), object->name },
                { QStringLiteral("type"), ValueEncoding::typeName(object->typeCode) },
                { QStringLiteral("flags"), int(object->flags) },
            });
        }
        types.append(QJsonObject {
            { QStringLiteral("typeId"), double(id) },
            { QStringLiteral("name"), prototype->typeName() },
            { QStringLiteral("description"), *prototype->description.valuePtr },
            { QStringLiteral("icon"), prototype->icon() },
            { QStringLiteral("objects"), objects },
        });
    }
    return QJsonObject {
        { QStringLiteral("name"), m_moduleName }, { QStringLiteral("host"), m_host },
        { QStringLiteral("port"), m_port },       { QStringLiteral("icon"), m_icon },
        { QStringLiteral("components"), types },
    };
}

void ModuleBaseRKV::sendPacket(const RKVPacket &packet)
{
    emit packetReady(packet);
}

void ModuleBaseRKV::receiveData(const QByteArray &)
{ }
