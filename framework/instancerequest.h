#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

class ComponentBase;
class ModuleBaseAppRKV;

// An instance asked for as {type, name, settings}: an entry of a setup, or a create a controller
// sends through the link. Both make it here, with one rule for the type, the name and the
// settings.
//
// The type must be registered. An empty name gets a free one from the type. A name in use is
// never taken over: the caller says whether the new instance then gets a free name (a setup,
// which loads next to the instances a module has) or is refused (a controller, which addresses
// the instance by the name it asked for). Settings are written as a host writes them, in the
// setup's text form (or the hex form); one that is no setting of the type, or whose value does
// not parse, is skipped, and settings that are no object leave every setting at its default;
// each is a problem that names the instance, and the instance is made all the same.
class InstanceRequest
{
public:
    enum class NameInUse { GetFreeName, Refuse };

    QString type;
    QString name;
    QJsonValue settings = QJsonValue(QJsonValue::Undefined);
    bool hexForm = false;

    // The instance, made and started; null, and why, when it was refused. Problems go to
    // problems, one line each.
    ComponentBase *make(ModuleBaseAppRKV &module, NameInUse nameInUse, QStringList *problems,
                        QString *why) const;
};
