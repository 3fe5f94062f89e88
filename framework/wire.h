#pragma once

#include <QByteArray>
#include <QString>

class ComponentBase;
class ObjectBase;

// One wire: an output of one instance feeding an input of the same or another instance. The
// module's Wiring makes, delivers and removes wires; a wire only keeps its two ends and what it
// has done.
class Wire
{
public:
    Wire(ComponentBase &fromInstance, ObjectBase &source, ComponentBase &toInstance,
         ObjectBase &target);

    ComponentBase &fromInstance() const { return m_fromInstance; }
    ObjectBase &source() const { return m_source; }
    ComponentBase &toInstance() const { return m_toInstance; }
    ObjectBase &target() const { return m_target; }
    // "Instance.object"
    QString fromEndpoint() const;
    QString toEndpoint() const;

    // Values written to the target, values that could not be converted, and deliveries cut
    // because the wire was already delivering further up the stack (a synchronous cycle).
    quint64 delivered() const { return m_delivered; }
    quint64 refused() const { return m_refused; }
    quint64 cyclesCut() const { return m_cyclesCut; }
    // Why the last value was refused or the last delivery cut; empty when nothing went wrong.
    QString lastProblem() const { return m_lastProblem; }
    // The bytes last written to the target (in the target's type).
    QByteArray lastValue() const { return m_targetBytes; }
    // Deliveries per second over the last full second (the wiring measures every second while
    // its wires deliver); 0 once a second has passed without one.
    double rate() const { return m_rate; }

    // Takes the source's value (without a request event), converts it and writes it to the
    // target as a host writes it. False when nothing was written.
    bool deliver();

    static QString endpoint(const ComponentBase &instance, const ObjectBase &object);

private:
    friend class Wiring;

    ComponentBase &m_fromInstance;
    ObjectBase &m_source;
    ComponentBase &m_toInstance;
    ObjectBase &m_target;
    QByteArray m_sourceBytes;
    QByteArray m_targetBytes;
    QString m_lastProblem;
    quint64 m_delivered = 0;
    quint64 m_refused = 0;
    quint64 m_cyclesCut = 0;
    // What delivered() was at the wiring's last measure, and the rate it found then.
    quint64 m_deliveredBefore = 0;
    double m_rate = 0;
    bool m_delivering = false;
    // Removed while a delivery was running; deleted once no delivery of it is on the stack.
    bool m_removed = false;
};
