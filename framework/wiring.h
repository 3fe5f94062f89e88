#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "publishobserver.h"

class ComponentBase;
class ModuleBaseAppRKV;
class ObjectBase;
class QTimer;
class Wire;

// The wires of a module's instances: data flow inside the module.
//
// A wire joins an output (Connectable and Readable, not a setting) to an input (Connectable and
// Writable, not a setting) of the same or another instance. One output may feed many inputs and
// many outputs one input (the last write wins). When an output publishes, each of its wires, in
// the order they were made, converts the value (valueconversion.h) and writes it to its input as
// a host writes it; synchronously, on the publishing thread. A wire that is still delivering
// further up the stack does not deliver again: a synchronous cycle ends after one round, and
// is counted on the wire. Loops that pass through the event loop run on, and show their rate.
//
// Each wire's rate is measured once a second while the wires deliver, so that a delivery itself
// never reads a clock.
//
// Outputs a host must read to fill (their Integer meta-value gives a read interval in ms, as the
// cursor position has) are read at that interval while a wire uses them, and delivered only when
// their bytes changed.
//
// The module removes an instance's wires before the instance ends; no wire outlives either end.
class Wiring : public QObject, private PublishObserver
{
    Q_OBJECT
public:
    explicit Wiring(ModuleBaseAppRKV &module);
    ~Wiring() override;

    // Null, and why, when the pair cannot be wired (roles, or the same pair wired already).
    Wire *connectObjects(ComponentBase *fromInstance, const QString &output,
                         ComponentBase *toInstance, const QString &input, QString *why = nullptr);
    // Ends given as "Instance.object" (split at the last dot).
    Wire *connectEndpoints(const QString &from, const QString &to, QString *why = nullptr);
    void removeWire(Wire *wire);

    QList<Wire *> wires() const;
    // Wires from or to the instance.
    QList<Wire *> wiresOf(const ComponentBase *instance) const;

    // Whether source may feed target; why not, when it may not.
    // Sources and targets are as ObjectRole says (objectrole.h).
    static bool canFeed(const ObjectBase &source, const ObjectBase &target, QString *why = nullptr);

    // Called by the module: an instance about to end loses its wires.
    void release(ComponentBase *instance);

signals:
    void wireAdded(Wire *wire);
    // Emitted before the wire is deleted.
    void wireRemoved(Wire *wire);
    // An instance that ended took count wires with it.
    void instanceWiresRemoved(const QString &instanceName, int count);

private:
    struct Poll
    {
        QTimer *timer = nullptr;
        QByteArray last;
    };

    void objectPublished(ComponentBase &component, ObjectBase &object) override;
    void deliverFrom(ObjectBase &source);
    void poll(ObjectBase *source);
    void updatePolling(ObjectBase *source);
    void measureRates();

    ModuleBaseAppRKV &m_module;
    std::vector<std::unique_ptr<Wire>> m_wires;
    // The wires of each output, in the order they were made.
    QHash<const ObjectBase *, QList<Wire *>> m_bySource;
    QHash<const ObjectBase *, Poll> m_polls;
    // The output being read for its poll: what it publishes meanwhile is compared, not delivered.
    const ObjectBase *m_polling = nullptr;
    int m_depth = 0;
    // Wires removed while a delivery may still hold them; deleted at the end of an outermost
    // round once none of their deliveries is on the stack.
    std::vector<std::unique_ptr<Wire>> m_removed;
    // Runs while wires deliver; the clock measures the time between two measures.
    QTimer *m_rateTimer = nullptr;
    QElapsedTimer m_rateClock;
};
