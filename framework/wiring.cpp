#include "wiring.h"

#include <QTimer>

#include <algorithm>

#include "componentbase.h"
#include "modulebaseapprkv.h"
#include "objectbase.h"
#include "objectrole.h"
#include "wire.h"

Wiring::Wiring(ModuleBaseAppRKV &module)
    : m_module(module)
    , m_rateTimer(new QTimer(this))
{
    m_rateTimer->setInterval(1000);
    connect(m_rateTimer, &QTimer::timeout, this, &Wiring::measureRates);
}

Wiring::~Wiring() = default;

bool Wiring::canFeed(const ObjectBase &source, const ObjectBase &target, QString *why)
{
    if (!ObjectRole::isWireSource(source)) {
        if (why)
            *why = QStringLiteral("%1 is not an output").arg(source.name);
        return false;
    }
    if (!ObjectRole::isWireTarget(target)) {
        if (why)
            *why = QStringLiteral("%1 is not an input").arg(target.name);
        return false;
    }
    return true;
}

Wire *Wiring::connectObjects(ComponentBase *fromInstance, const QString &output,
                             ComponentBase *toInstance, const QString &input, QString *why)
{
    if (!fromInstance || !toInstance || !m_module.instances().contains(fromInstance)
        || !m_module.instances().contains(toInstance)) {
        if (why)
            *why = QStringLiteral("no such instance");
        return nullptr;
    }
    ObjectBase *source = fromInstance->object(output);
    ObjectBase *target = toInstance->object(input);
    if (!source || !target) {
        if (why)
            *why = QStringLiteral("%1 has no object \"%2\"")
                       .arg(*(source ? toInstance : fromInstance)->instanceName.valuePtr,
                            source ? input : output);
        return nullptr;
    }
    if (!canFeed(*source, *target, why))
        return nullptr;
    for (const Wire *w : m_bySource.value(source)) {
        if (&w->target() == target) {
            if (why)
                *why
                    = QStringLiteral("%1 feeds %2 already").arg(w->fromEndpoint(), w->toEndpoint());
            return nullptr;
        }
    }
    m_wires.push_back(std::make_unique<Wire>(*fromInstance, *source, *toInstance, *target));
    Wire *wire = m_wires.back().get();
    m_bySource[source].append(wire);
    // Only instances that feed a wire report their publications: the others publish at no cost.
    fromInstance->setPublishObserver(this);
    updatePolling(source);
    emit wireAdded(wire);
    return wire;
}

Wire *Wiring::connectEndpoints(const QString &from, const QString &to, QString *why)
{
    const int fromDot = from.lastIndexOf(QLatin1Char('.'));
    const int toDot = to.lastIndexOf(QLatin1Char('.'));
    if (fromDot <= 0 || toDot <= 0) {
        if (why)
            *why = QStringLiteral("an end is written Instance.object");
        return nullptr;
    }
    ComponentBase *fromInstance = m_module.instance(from.left(fromDot));
    ComponentBase *toInstance = m_module.instance(to.left(toDot));
    if (!fromInstance || !toInstance) {
        if (why)
            *why = QStringLiteral("no instance \"%1\"")
                       .arg(fromInstance ? to.left(toDot) : from.left(fromDot));
        return nullptr;
    }
    return connectObjects(fromInstance, from.mid(fromDot + 1), toInstance, to.mid(toDot + 1), why);
}

void Wiring::removeWire(Wire *wire)
{
    const auto it
        = std::find_if(m_wires.begin(), m_wires.end(),
                       [wire](const std::unique_ptr<Wire> &w) { return w.get() == wire; });
    if (it == m_wires.end())
        return;
    emit wireRemoved(wire);
    ObjectBase *source = &wire->source();
    QList<Wire *> &list = m_bySource[source];
    list.removeOne(wire);
    if (list.isEmpty())
        m_bySource.remove(source);
    std::unique_ptr<Wire> owned = std::move(*it);
    m_wires.erase(it);
    updatePolling(source);
    ComponentBase &from = owned->fromInstance();
    const bool stillFeeds
        = std::any_of(m_wires.begin(), m_wires.end(), [&from](const std::unique_ptr<Wire> &w) {
              return &w->fromInstance() == &from;
          });
    if (!stillFeeds)
        from.setPublishObserver(nullptr);
    // A delivery further up the stack may still hold it: a round of this wiring, or the wire's
    // own deliver() called by a host.
    if (m_depth > 0 || owned->m_delivering) {
        owned->m_removed = true;
        m_removed.push_back(std::move(owned));
    }
}

QList<Wire *> Wiring::wires() const
{
    QList<Wire *> out;
    for (const std::unique_ptr<Wire> &w : m_wires)
        out.append(w.get());
    return out;
}

QList<Wire *> Wiring::wiresOf(const ComponentBase *instance) const
{
    QList<Wire *> out;
    for (const std::unique_ptr<Wire> &w : m_wires) {
        if (&w->fromInstance() == instance || &w->toInstance() == instance)
            out.append(w.get());
    }
    return out;
}

void Wiring::release(ComponentBase *instance)
{
    instance->setPublishObserver(nullptr);
    const QList<Wire *> gone = wiresOf(instance);
    for (Wire *w : gone)
        removeWire(w);
    if (!gone.isEmpty())
        emit instanceWiresRemoved(*instance->instanceName.valuePtr, gone.size());
}

void Wiring::objectPublished(ComponentBase &, ObjectBase &object)
{
    // A poll compares what it read before anything is delivered.
    if (&object == m_polling)
        return;
    deliverFrom(object);
}

void Wiring::deliverFrom(ObjectBase &source)
{
    const auto it = m_bySource.constFind(&source);
    if (it == m_bySource.constEnd())
        return;
    ++m_depth;
    if (it.value().size() == 1) {
        // The common case, without touching the list's shared count: once the only wire has
        // delivered, nothing of the list is used again.
        it.value().first()->deliver();
    } else {
        // A copy that shares the list: wires added or removed by a delivery do not disturb this
        // round.
        const QList<Wire *> wires = it.value();
        for (Wire *w : wires)
            w->deliver();
    }
    if (--m_depth == 0) {
        // A removed wire that a host is still delivering itself goes after a later round.
        m_removed.erase(
            std::remove_if(m_removed.begin(), m_removed.end(),
                           [](const std::unique_ptr<Wire> &w) { return !w->m_delivering; }),
            m_removed.end());
        if (!m_rateTimer->isActive()) {
            m_rateClock.start();
            m_rateTimer->start();
        }
    }
}

void Wiring::measureRates()
{
    const qint64 ms = m_rateClock.restart();
    bool delivering = false;
    for (const std::unique_ptr<Wire> &w : m_wires) {
        const quint64 count = w->m_delivered - w->m_deliveredBefore;
        w->m_deliveredBefore = w->m_delivered;
        w->m_rate = ms > 0 ? double(count) * 1000.0 / double(ms) : 0.0;
        delivering = delivering || count > 0;
    }
    // A second without a delivery has set every rate to 0; the next delivery starts measuring
    // again.
    if (!delivering)
        m_rateTimer->stop();
}

void Wiring::updatePolling(ObjectBase *source)
{
    const int interval = ObjectRole::readIntervalMs(*source);
    const bool wanted = interval > 0 && m_bySource.contains(source);
    const auto it = m_polls.find(source);
    if (wanted && it == m_polls.end()) {
        Poll p;
        p.timer = new QTimer(this);
        p.timer->setInterval(interval);
        QObject::connect(p.timer, &QTimer::timeout, this, [this, source] { poll(source); });
        p.timer->start();
        m_polls.insert(source, p);
    } else if (!wanted && it != m_polls.end()) {
        // Deleted later: the poll may be the caller (a delivery that removed this very wire).
        it->timer->stop();
        it->timer->deleteLater();
        m_polls.erase(it);
    }
}

void Wiring::poll(ObjectBase *source)
{
    const auto it = m_polls.find(source);
    if (it == m_polls.end())
        return;
    QByteArray bytes;
    m_polling = source;
    source->getMetaValue(bytes, ObjectBase::Value);
    m_polling = nullptr;
    // The read may have ended things (a host reacting to the instance): look again.
    const auto again = m_polls.find(source);
    if (again == m_polls.end() || bytes == again->last)
        return;
    again->last = bytes;
    deliverFrom(*source);
}
