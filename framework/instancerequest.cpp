#include "instancerequest.h"

#include <QJsonObject>

#include "componentbase.h"
#include "modulebaseapprkv.h"
#include "objectbase.h"
#include "setup.h"

ComponentBase *InstanceRequest::make(ModuleBaseAppRKV &module, NameInUse nameInUse,
                                     QStringList *problems, QString *why) const
{
    const uint typeId = ComponentBase::typeIdOf(type);
    if (type.isEmpty() || !module.componentFactories.contains(typeId)) {
        *why = QStringLiteral("unknown type \"%1\"").arg(type);
        return nullptr;
    }
    QString given = name;
    if (!given.isEmpty() && module.instance(given)) {
        if (nameInUse == NameInUse::Refuse) {
            *why = QStringLiteral("the instance name \"%1\" is in use").arg(given);
            return nullptr;
        }
        const QString free = module.uniqueInstanceName(typeId);
        *problems << QStringLiteral("%1: the name is in use, loaded as %2").arg(given, free);
        given = free;
    }
    ComponentBase *instance = module.createInstance(typeId, given);
    if (!instance) {
        *why = QStringLiteral("could not be created");
        return nullptr;
    }
    const QString made = *instance->instanceName.valuePtr;
    if (!settings.isUndefined() && !settings.isObject()) {
        *problems << QStringLiteral("%1: \"settings\" is not an object, skipped").arg(made);
        return instance;
    }
    const QJsonObject values = settings.toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        ObjectBase *object = instance->object(it.key());
        if (!object || !(object->flags & ObjectBase::Setting)) {
            *problems << QStringLiteral("%1: no setting \"%2\", skipped").arg(made, it.key());
            continue;
        }
        QByteArray bytes;
        QString problem;
        if (!Setup::settingFromJson(*object, it.value(), hexForm, &bytes, &problem)) {
            *problems
                << QStringLiteral("%1: setting \"%2\" skipped: %3").arg(made, it.key(), problem);
            continue;
        }
        object->setMetaValue(bytes, ObjectBase::Value);
    }
    return instance;
}
