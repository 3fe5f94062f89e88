#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "objectowner.h"
#include "publishobserver.h"
#include "vyobject.h"

// Base of every component type.
//
// A component names and describes itself, binds its value objects (the inputs, outputs and settings
// the host sees, in binding order) and reacts to their events. The framework calls onCreate() and
// onDestroy() around an instance's working life.
//
// Host API: objects() and object() list and find the bound value objects; a host reads and writes
// them with ObjectBase::getMetaValue() / setMetaValue(), exactly as bytes arrive from a host. The
// signals published() and lineLogged() tell a host when an object publishes a value (setEvent) and
// when the component logs a line; written() tells them of every host write, whoever made it.
class ComponentBase : public QObject, private ObjectOwner
{
    Q_OBJECT
public:
    explicit ComponentBase(QObject *parent = nullptr);
    ComponentBase(const QString &typeName, const QString &description, QObject *parent = nullptr);
    ~ComponentBase() override;

    // The type name; also derives typeId.
    void setName(const QString &typeName);
    QString typeName() const { return m_typeName; }

    // A resource path such as ":/images/mouse.svg"; empty when the type has no icon.
    void setIcon(const QString &resourcePath);
    QString icon() const { return m_icon; }

    // One line of the component's own log; kept in memory (the most recent maxLogLines lines).
    void log(const QString &line);
    QStringList logLines() const { return m_log; }
    static constexpr int maxLogLines = 1000;

    // Attaches a named value object; false (and nothing bound) when the name is taken or empty.
    bool bindObject(ObjectBase &object);

    // The sequence a component performs for each of its value objects: names it, ORs the role
    // flags in and binds it.
    bool registerObject(ObjectBase &object, const QString &name, quint8 flags);

    const QList<ObjectBase *> &objects() const { return m_objects; }
    ObjectBase *object(const QString &name) const;

    // The 32-bit identifier of a type name: stable from run to run (FNV-1a over its UTF-8 bytes).
    static uint typeIdOf(const QString &typeName);

    virtual void onCreate();
    virtual void onDestroy();
    virtual void objectRequestEvent(QString name);
    virtual void objectReceiveEvent(QString name);
    virtual void objectChangeEvent(QString name);

    // What the instance is busy with ("playing", "2 requests in flight"); empty when idle. A host
    // shows it so that long-running work is visible.
    void setActivity(const QString &activity);
    QString activity() const { return m_activity; }

    // Told of every publication, before published() is emitted; one observer at a time (the
    // module's wiring, while this instance feeds a wire), null for none.
    void setPublishObserver(PublishObserver *observer) { m_publishObserver = observer; }

    // True while the instance tells its hosts something (the publish observer, published(),
    // written(), lineLogged(), activityChanged()): its own code is then on the stack below the
    // host's, and it may go on touching itself once the host returns.
    bool isNotifying() const { return m_notifying != nullptr; }

    vyObject<QString> description;
    vyObject<QString> instanceName;
    // Set by components whose log is worth showing to the user.
    vyObject<bool> logEnabled;
    uint typeId = 0;

signals:
    // An object of this component (bound, or description / instanceName) published its value.
    void published(const QString &objectName);
    // A host wrote a value into a bound object (setMetaValue with Value: a wire, the link, an
    // editor, a setup), once for each write, after the component's receive event. An input need
    // not publish what it is written, so a host that shows values learns of others' writes here.
    void written(const QString &objectName);
    void lineLogged(const QString &line);
    void activityChanged(const QString &activity);

private:
    class StackMark;
    void objectEvent(ObjectBase &object, ObjectOwner::Event event) override;
    void objectGone(ObjectBase &object) override;
    void adoptOwnObject(ObjectBase &object, const QString &name);

    QString m_typeName;
    QString m_icon;
    QString m_activity;
    QStringList m_log;
    QList<ObjectBase *> m_objects;
    PublishObserver *m_publishObserver = nullptr;
    StackMark *m_notifying = nullptr;
    StackMark *m_handling = nullptr;
};
