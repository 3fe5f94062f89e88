#include "homielink.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include "componentbase.h"
#include "globalconsole.h"
#include "homievalue.h"
#include "instancerequest.h"
#include "modulebaseapprkv.h"
#include "objectbase.h"
#include "objectrole.h"
#include "setup.h"

namespace {

const QByteArray emptyText(1, '\0');

QString nameOf(const ComponentBase *instance)
{
    return *instance->instanceName.valuePtr;
}

// first, doubled steps times, at most max.
int growing(int first, int steps, int max)
{
    qint64 delay = first;
    for (int i = 0; i < steps && delay < max; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, max));
}

} // namespace

HomieLink::HomieLink(ModuleBaseAppRKV &module, const LinkSettings &settings, QObject *parent)
    : QObject(parent)
    , m_module(module)
    , m_settings(settings)
    , m_base(QStringLiteral("homie/5/%1/").arg(settings.device))
    , m_syncTimer(new QTimer(this))
    , m_pollTimer(new QTimer(this))
    , m_describeTimer(new QTimer(this))
    , m_refusalTimer(new QTimer(this))
{
    m_clock.start();
    m_version = QDateTime::currentMSecsSinceEpoch();

    MqttClient::Options options;
    options.host = settings.host;
    options.port = settings.port;
    // The device id is the client id as well: a second process announcing the same device is
    // another client with this id, which the broker does not let both stay connected.
    options.clientId = settings.device;
    options.username = settings.username;
    options.password = settings.password;
    options.caFile = settings.caFile;
    options.willTopic = m_base + QStringLiteral("$state");
    options.willPayload = "lost";
    options.willQos = 1;
    options.willRetain = true;
    m_client.setOptions(options);
    connect(&m_client, &MqttClient::connected, this, &HomieLink::connected);
    connect(&m_client, &MqttClient::connectionLost, this, &HomieLink::connectionLost);
    connect(&m_client, &MqttClient::connectionRefused, this, &HomieLink::connectionRefused);
    connect(&m_client, &MqttClient::closed, this, &HomieLink::closed);
    connect(&m_client, &MqttClient::messageReceived, this, &HomieLink::messageReceived);
    connect(&m_client, &MqttClient::retryScheduled, this, &HomieLink::retryScheduled);

    connect(&m_module, &ModuleBaseAppRKV::instanceCreated, this, &HomieLink::adopt);
    connect(&m_module, &ModuleBaseAppRKV::instanceDestroyed, this, &HomieLink::forget);
    connect(GlobalConsole::instance(), &GlobalConsole::lineWritten, this,
            [this](const QString &text, const QDateTime &) { consoleLine(text); });
    for (ComponentBase *instance : m_module.instances())
        adopt(instance);
    // Adopting the instances there are now is not a change of the description.
    m_describePending = false;

    m_syncTimer->setInterval(syncIntervalMs);
    connect(m_syncTimer, &QTimer::timeout, this, &HomieLink::sync);
    m_describeTimer->setSingleShot(true);
    connect(m_describeTimer, &QTimer::timeout, this, &HomieLink::describe);
    m_refusalTimer->setSingleShot(true);
    connect(m_refusalTimer, &QTimer::timeout, this, &HomieLink::reportHiddenRefusals);
    // Read intervals are short (the cursor's 10 ms): a coarse timer would stretch them.
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pollTimer, &QTimer::timeout, this, &HomieLink::poll);
    updatePolling();
}

HomieLink::~HomieLink() = default;

QString HomieLink::stateName(State state)
{
    switch (state) {
    case State::Stopped:
        return QStringLiteral("stopped");
    case State::Connecting:
        return QStringLiteral("connecting");
    case State::Ready:
        return QStringLiteral("ready");
    case State::Unreachable:
        return QStringLiteral("broker unreachable");
    case State::RefusedCredentials:
        return QStringLiteral("refused credentials");
    case State::TlsFailed:
        return QStringLiteral("TLS failed");
    case State::Conflict:
        return QStringLiteral("device id in use");
    }
    return QString();
}

void HomieLink::setState(State state, const QString &text, Report report)
{
    if (state == m_state && text == m_stateText)
        return;
    m_state = state;
    m_stateText = text;
    if (report == Report::Quiet) {
        emit stateChanged(state, text);
        return;
    }
    const QString line = QStringLiteral("link %1: %2").arg(stateName(state), text);
    if (state == State::Unreachable || state == State::RefusedCredentials
        || state == State::TlsFailed || state == State::Conflict)
        qWarning().noquote() << line;
    else
        qInfo().noquote() << line;
    emit stateChanged(state, text);
}

void HomieLink::start()
{
    m_stopping = false;
    m_connections = 0;
    endQuickDrops();
    setState(State::Connecting,
             QStringLiteral("connecting to %1:%2 as %3")
                 .arg(m_settings.host)
                 .arg(m_settings.port)
                 .arg(m_settings.device));
    m_client.open();
}

void HomieLink::stop()
{
    m_stopping = true;
    m_syncTimer->stop();
    m_pollTimer->stop();
    if (m_client.isConnected())
        publish(m_base + QStringLiteral("$state"), "disconnected", 1, true);
    m_ready = false;
    if (!m_client.isOpen() && !m_client.isConnected()) {
        setState(State::Stopped, QStringLiteral("stopped"));
        QMetaObject::invokeMethod(this, &HomieLink::stopped, Qt::QueuedConnection);
        return;
    }
    m_client.close();
}

void HomieLink::closed()
{
    m_ready = false;
    if (!m_stopping)
        return;
    setState(State::Stopped, QStringLiteral("stopped"));
    emit stopped();
}

void HomieLink::connected()
{
    m_connectedAtMs = m_clock.elapsed();
    ++m_connections;
    // Before anything is published: what the broker holds for the device then is what was
    // there before this connection, which tells whether another client announced it meanwhile.
    m_client.subscribe(m_base + QStringLiteral("$description"), 1);
    announce();
    if (!m_client.isConnected())
        return;
    publish(m_base + QStringLiteral("$state"), "ready", 1, true);
    m_ready = true;
    setState(State::Ready,
             QStringLiteral("ready on %1:%2 as %3")
                 .arg(m_settings.host)
                 .arg(m_settings.port)
                 .arg(m_settings.device));
    m_syncTimer->start();
    updatePolling();
}

void HomieLink::announce(Values values)
{
    const QString state = m_base + QStringLiteral("$state");
    publish(state, "init", 1, true);
    // Values of instances that ended go before the description that no longer has them.
    for (const QString &topic : qAsConst(m_toClear))
        publish(topic, QByteArray(), 1, true);
    m_toClear.clear();
    const QJsonObject description = m_nodes.description(m_settings.name, m_version);
    const QByteArray payload = QJsonDocument(description).toJson(QJsonDocument::Compact);
    if (payload != m_description) {
        m_previousDescription = m_description;
        m_description = payload;
    }
    publish(m_base + QStringLiteral("$description"), payload, 1, true);
    publishAllRetained(values);
    if (!m_ready) {
        // Every /set and $instances command, valid or not, comes here, so that refusals are
        // reported rather than unheard.
        m_client.subscribe(m_base + QStringLiteral("+/+/set"), 1);
    }
}

void HomieLink::publishAllRetained(Values values)
{
    for (const HomieNodes::Node &node : m_nodes.nodes()) {
        for (const HomieNodes::Property &p : node.properties) {
            if (!HomieNodes::isRetained(*node.instance, *p.object))
                continue;
            // A new description keeps what the broker holds of the instances it had: only the
            // values of instances new to it go out (the rest follow their changes as ever).
            if (values == Values::New && m_retained.contains(topicOf(node.id, p.id)))
                continue;
            if (ObjectRole::readIntervalMs(*p.object) > 0) {
                // Read now, so that the broker has a current value from the start.
                m_polling = p.object;
                QByteArray ignored;
                p.object->getMetaValue(ignored, ObjectBase::Value);
                m_polling = nullptr;
            }
            sendValue(node.instance, p.object, Cause::Announce);
        }
    }
}

void HomieLink::connectionLost(MqttClient::Failure failure, const QString &reason)
{
    m_ready = false;
    m_syncTimer->stop();
    m_pollTimer->stop();
    const qint64 lasted = m_clock.elapsed() - m_connectedAtMs;
    if (lasted >= quickDropMs) {
        endQuickDrops();
        showFailure(failure, reason);
        return;
    }
    ++m_quickDrops;
    if (m_quickDrops >= quickDropsForConflict && m_foreignDescription) {
        // The broker lets one client per id stay: it drops the older one as the other comes,
        // and the other announced itself here while this one was away. Taking turns at the
        // pace of the back-off would leave both devices half there, so this one waits longer
        // and longer before it tries again; never for good, since the other may go.
        const int delayMs = growing(conflictFirstRetryMs, m_conflictDrops, conflictMaxRetryMs);
        ++m_conflictDrops;
        const QString text
            = QStringLiteral("another client uses the device id %1 on %2:%3: the broker "
                             "dropped this connection %4 times right after accepting it and held "
                             "a $description that is not this one's; trying again in %5 s, then "
                             "less and less often (up to every %6 min) while it lasts")
                  .arg(m_settings.device, m_settings.host)
                  .arg(m_settings.port)
                  .arg(m_quickDrops)
                  .arg(delayMs / 1000)
                  .arg(conflictMaxRetryMs / 60000);
        // Said on the console once for each run of such drops; the state follows every one.
        setState(State::Conflict, text, m_conflictReported ? Report::Quiet : Report::Console);
        m_conflictReported = true;
        m_client.delayNextAttempt(delayMs);
        return;
    }
    // Without a sign of another client this is a broker that takes the connection and ends it
    // (one that restarts, one that sends what the client cannot read, one that closes on a
    // packet it will not take): it is tried again and again, but the back-off grows as for
    // refused attempts instead of starting again at its first step after every acceptance.
    if (m_quickDrops > 1)
        m_client.delayNextAttempt(
            growing(MqttClient::firstRetryMs, m_quickDrops - 1, MqttClient::maxRetryMs));
    showFailure(failure, reason);
}

void HomieLink::connectionRefused(MqttClient::Failure failure, const QString &reason)
{
    // A broker that was away (restarting) refuses attempts before it takes one again; a broker
    // that drops this client for another one with the same id takes every attempt. Only drops
    // with no refusal between them count towards a conflict.
    endQuickDrops();
    showFailure(failure, reason);
}

void HomieLink::endQuickDrops()
{
    m_quickDrops = 0;
    m_foreignDescription = false;
    m_conflictDrops = 0;
    m_conflictReported = false;
}

void HomieLink::showFailure(MqttClient::Failure failure, const QString &reason)
{
    switch (failure) {
    case MqttClient::Failure::Refused:
        setState(State::RefusedCredentials, reason);
        break;
    case MqttClient::Failure::Tls:
        setState(State::TlsFailed, reason);
        break;
    case MqttClient::Failure::Unreachable:
    case MqttClient::Failure::Other:
        setState(State::Unreachable, reason);
        break;
    }
}

bool HomieLink::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_client.isConnected())
        return false;
    if (!m_client.publish(topic, payload, qos, retain))
        return false;
    ++m_counters.sent;
    return true;
}

void HomieLink::log(const QString &level, const QString &line)
{
    if (m_ready)
        publish(m_base + QStringLiteral("$log/") + level, line.toUtf8(), 0, false);
}

QString HomieLink::topicOf(const QString &nodeId, const QString &propertyId) const
{
    return m_base + nodeId + QLatin1Char('/') + propertyId;
}

void HomieLink::sendValue(ComponentBase *instance, ObjectBase *object, Cause cause)
{
    const HomieNodes::Node *node = m_nodes.node(instance);
    const HomieNodes::Property *property = node ? HomieNodes::property(*node, object) : nullptr;
    if (!property)
        return;
    const QString topic = topicOf(node->id, property->id);
    QByteArray payload;
    QString why;
    if (!HomieValue::toPayload(*object, object->peekValue(), &payload, &why)) {
        // Counted once per value that has none: a repeated read of the same NaN is no news.
        const bool known = m_withoutPayload.contains(object);
        if (cause == Cause::Published || cause == Cause::Echo || !known)
            ++m_counters.notSent;
        if (!known) {
            m_withoutPayload.insert(object);
            qWarning().noquote() << QStringLiteral("link: %1.%2 not sent: %3")
                                        .arg(nameOf(instance), object->name, why);
        }
        return;
    }
    m_withoutPayload.remove(object);
    if (m_settings.maxPayload > 0 && payload.size() > m_settings.maxPayload) {
        withhold(instance, object, topic, payload.size(), cause);
        return;
    }
    m_tooLarge.remove(object);

    if (HomieNodes::isRetained(*instance, *object)) {
        const auto known = m_retained.constFind(topic);
        const bool same = known != m_retained.constEnd() && known.value() == payload;
        // Outputs that are read again and again go out when they change; a publication of
        // anything else is news even with the same value.
        if (same && (cause == Cause::Sync || cause == Cause::Poll))
            return;
        if (same && cause == Cause::Published && ObjectRole::readIntervalMs(*object) > 0)
            return;
        m_retained.insert(topic, payload);
        if (m_ready || cause == Cause::Announce)
            publish(topic, payload, 1, true);
        return;
    }
    if (m_ready)
        publish(topic, payload, 1, false);
    else if (cause == Cause::Published)
        ++m_counters.dropped;
}

void HomieLink::withhold(ComponentBase *instance, ObjectBase *object, const QString &topic,
                         int size, Cause cause)
{
    // A broker drops a message over its limit without a word to an MQTT 3.1.1 client (it even
    // acknowledges it), or closes the connection and does the same on every reconnection: the
    // value is held back here instead, and said so.
    const bool known = m_tooLarge.contains(object);
    if (cause == Cause::Published || cause == Cause::Echo || !known)
        ++m_counters.notSent;
    if (!known) {
        m_tooLarge.insert(object);
        const QString line = QStringLiteral("%1.%2 not sent: its payload of %3 bytes is over the "
                                            "link's maxPayload of %4 bytes")
                                 .arg(nameOf(instance), object->name)
                                 .arg(size)
                                 .arg(m_settings.maxPayload);
        qWarning().noquote() << QStringLiteral("link: ") + line;
        // Also while announcing, before "ready": the line must not be lost with the value.
        publish(m_base + QStringLiteral("$log/warn"), line.toUtf8(), 0, false);
    }
    if (!HomieNodes::isRetained(*instance, *object))
        return;
    // The property stays described; the value the broker holds for it is deleted, so that no
    // controller takes the one before for the device's value now.
    const auto kept = m_retained.constFind(topic);
    const bool cleared = kept != m_retained.constEnd() && kept.value().isEmpty();
    if (cleared && cause != Cause::Announce)
        return;
    m_retained.insert(topic, QByteArray());
    if (m_ready || cause == Cause::Announce)
        publish(topic, QByteArray(), 1, true);
}

void HomieLink::adopt(ComponentBase *instance)
{
    if (m_nodes.node(instance))
        return;
    m_nodes.add(instance);
    connect(instance, &ComponentBase::published, this,
            [this, instance](const QString &name) { published(instance, name); });
    connect(instance, &ComponentBase::lineLogged, this,
            [this, instance](const QString &line) { lineLogged(instance, line); });
    scheduleDescribe();
}

void HomieLink::forget(ComponentBase *instance)
{
    const HomieNodes::Node *node = m_nodes.node(instance);
    if (!node)
        return;
    m_remoteInstances.remove(instance);
    for (const HomieNodes::Property &p : node->properties) {
        m_withoutPayload.remove(p.object);
        m_syncedBytes.remove(p.object);
        m_tooLarge.remove(p.object);
        if (!HomieNodes::isRetained(*instance, *p.object))
            continue;
        const QString topic = topicOf(node->id, p.id);
        m_retained.remove(topic);
        m_toClear.append(topic);
    }
    for (int i = m_polls.size() - 1; i >= 0; --i) {
        if (m_polls.at(i).instance == instance)
            m_polls.removeAt(i);
    }
    disconnect(instance, nullptr, this, nullptr);
    m_nodes.remove(instance);
    scheduleDescribe();
}

void HomieLink::scheduleDescribe()
{
    // Instances often come in groups (a setup loading, a controller creating many): one
    // description for all of them.
    if (!m_describePending) {
        m_describePending = true;
        m_describeWaiting.start();
    }
    if (m_describeWaiting.elapsed() < describeLatestMs)
        m_describeTimer->start(
            int(qMin<qint64>(describeQuietMs, describeLatestMs - m_describeWaiting.elapsed())));
}

void HomieLink::describe()
{
    if (!m_describePending)
        return;
    m_describePending = false;
    m_version = qMax(QDateTime::currentMSecsSinceEpoch(), m_version + 1);
    updatePolling();
    if (!m_ready)
        return;
    announce(Values::New);
    publish(m_base + QStringLiteral("$state"), "ready", 1, true);
}

void HomieLink::published(ComponentBase *instance, const QString &objectName)
{
    ObjectBase *object = instance->object(objectName);
    if (!object || object == m_polling)
        return;
    if (object == m_writing)
        m_writtenPublished = true;
    sendValue(instance, object, Cause::Published);
}

void HomieLink::lineLogged(ComponentBase *instance, const QString &line)
{
    log(QStringLiteral("info"), nameOf(instance) + QStringLiteral(": ") + line);
}

void HomieLink::consoleLine(const QString &text)
{
    log(QStringLiteral("info"), text);
}

void HomieLink::sync()
{
    // Only what changed since the last look is converted and compared with what the broker
    // has: a large value (a 10 MB setting) costs one comparison of its bytes, not a payload.
    for (const HomieNodes::Node &node : m_nodes.nodes()) {
        for (const HomieNodes::Property &p : node.properties) {
            if (!HomieNodes::isRetained(*node.instance, *p.object)
                || ObjectRole::readIntervalMs(*p.object) != 0)
                continue;
            const QByteArray bytes = p.object->peekValue();
            auto seen = m_syncedBytes.find(p.object);
            if (seen != m_syncedBytes.end() && seen.value() == bytes)
                continue;
            m_syncedBytes.insert(p.object, bytes);
            sendValue(node.instance, p.object, Cause::Sync);
        }
    }
}

void HomieLink::updatePolling()
{
    m_polls.clear();
    int shortest = 0;
    for (const HomieNodes::Node &node : m_nodes.nodes()) {
        for (const HomieNodes::Property &p : node.properties) {
            const int interval = ObjectRole::readIntervalMs(*p.object);
            if (interval <= 0)
                continue;
            m_polls.append({ node.instance, p.object, interval, 0 });
            shortest = shortest == 0 ? interval : qMin(shortest, interval);
        }
    }
    if (m_ready && shortest > 0)
        m_pollTimer->start(shortest);
    else
        m_pollTimer->stop();
}

void HomieLink::poll()
{
    const qint64 now = m_clock.elapsed();
    for (int i = 0; i < m_polls.size(); ++i) {
        Poll &p = m_polls[i];
        if (p.dueMs > now)
            continue;
        p.dueMs = now + p.intervalMs;
        m_polling = p.object;
        QByteArray ignored;
        p.object->getMetaValue(ignored, ObjectBase::Value);
        m_polling = nullptr;
        sendValue(p.instance, p.object, Cause::Poll);
        if (!m_ready)
            return;
    }
}

void HomieLink::messageReceived(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!topic.startsWith(m_base))
        return;
    if (topic.midRef(m_base.size()) == QLatin1String("$description")) {
        noteDescription(payload, retained);
        return;
    }
    const QStringList parts = topic.mid(m_base.size()).split(QLatin1Char('/'));
    if (parts.size() != 3 || parts.at(2) != QLatin1String("set"))
        return;
    ++m_counters.received;
    if (retained) {
        // A command kept by the broker would be carried out again on every connection.
        refuse(topic, QStringLiteral("a retained command is stale; send commands without retain"));
        return;
    }
    if (parts.at(0) == QLatin1String("$instances"))
        handleInstances(parts.at(1), payload);
    else
        handleSet(parts.at(0), parts.at(1), payload);
}

void HomieLink::noteDescription(const QByteArray &payload, bool retained)
{
    // Live copies are this link's own publications coming back. A stored one that is none of
    // this link's, found on a connection after the first, was published by another client with
    // the device id while this one was away. The one before the last counts as this link's
    // too: a re-description may have been lost with the connection that carried it. On the
    // first connection a description left by an earlier run of the device is no such sign.
    if (!retained || m_connections < 2)
        return;
    if (payload != m_description && payload != m_previousDescription)
        m_foreignDescription = true;
}

void HomieLink::refuse(const QString &topic, const QString &why)
{
    ++m_counters.refused;
    // A controller that floods bad commands gets each refused and counted, but reported one by
    // one only up to a few a second: the rest of the second is one line.
    if (!m_refusalWindow.isValid() || m_refusalWindow.elapsed() >= 1000) {
        reportHiddenRefusals();
        m_refusalWindow.start();
        m_refusalsReported = 0;
    }
    if (m_refusalsReported >= refusalsReportedPerSecond) {
        if (m_refusalsHidden++ == 0)
            m_refusalTimer->start(int(qMax<qint64>(0, 1000 - m_refusalWindow.elapsed())));
        return;
    }
    ++m_refusalsReported;
    qWarning().noquote() << QStringLiteral("link: refused %1: %2").arg(topic, why);
    log(QStringLiteral("warn"), QStringLiteral("refused %1: %2").arg(topic, why));
    emit setRefused(topic, why);
}

void HomieLink::reportHiddenRefusals()
{
    m_refusalTimer->stop();
    if (m_refusalsHidden == 0)
        return;
    const QString line = QStringLiteral("refused %1 more command(s) in a second, not reported one "
                                        "by one (%2 refused since the link started)")
                             .arg(m_refusalsHidden)
                             .arg(m_counters.refused);
    m_refusalsHidden = 0;
    qWarning().noquote() << QStringLiteral("link: ") + line;
    log(QStringLiteral("warn"), line);
}

void HomieLink::handleSet(const QString &nodeId, const QString &propertyId,
                          const QByteArray &payload)
{
    const QString topic = topicOf(nodeId, propertyId) + QStringLiteral("/set");
    const HomieNodes::Node *node = m_nodes.node(nodeId);
    if (!node) {
        refuse(topic, QStringLiteral("there is no node \"%1\"").arg(nodeId));
        return;
    }
    const HomieNodes::Property *property = HomieNodes::property(*node, propertyId);
    if (!property) {
        refuse(topic, QStringLiteral("node \"%1\" has no property \"%2\"").arg(nodeId, propertyId));
        return;
    }
    ComponentBase *instance = node->instance;
    ObjectBase *object = property->object;
    const QString label = nameOf(instance) + QLatin1Char('.') + object->name;
    if (!ObjectRole::isWritable(*object)) {
        refuse(topic, QStringLiteral("%1 is an output and cannot be set").arg(label));
        return;
    }
    QByteArray bytes;
    QString why;
    if (!HomieValue::fromPayload(*object, payload, &bytes, &why)) {
        refuse(topic, QStringLiteral("%1: %2").arg(label, why));
        return;
    }
    const QPointer<ComponentBase> alive(instance);
    m_writing = object;
    m_writtenPublished = false;
    object->setMetaValue(bytes, ObjectBase::Value);
    m_writing = nullptr;
    // The value the object holds now is the answer, unless it went out already.
    if (alive && !m_writtenPublished)
        sendValue(instance, object, Cause::Echo);
}

void HomieLink::handleInstances(const QString &command, const QByteArray &payload)
{
    const QString topic = m_base + QStringLiteral("$instances/%1/set").arg(command);
    if (!m_settings.allowRemoteInstances) {
        refuse(topic,
               QStringLiteral("remote instances are not allowed (\"allowRemoteInstances\" "
                              "is not true in the link section)"));
        return;
    }
    if (command == QLatin1String("create")) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (!doc.isObject()) {
            refuse(topic, QStringLiteral("the payload is not a JSON object"));
            return;
        }
        const QJsonObject fields = doc.object();
        if (m_remoteInstances.size() >= m_settings.maxRemoteInstances) {
            refuse(topic,
                   QStringLiteral("there are %1 instances made from the broker, as many as "
                                  "\"maxRemoteInstances\" allows; remove one first")
                       .arg(m_remoteInstances.size()));
            return;
        }
        InstanceRequest request;
        request.type = fields.value(QStringLiteral("type")).toString();
        request.name = fields.value(QStringLiteral("name")).toString();
        request.settings = fields.value(QStringLiteral("settings"));
        QStringList problems;
        QString why;
        ComponentBase *instance
            = request.make(m_module, InstanceRequest::NameInUse::Refuse, &problems, &why);
        if (!instance) {
            refuse(topic, why);
            return;
        }
        m_remoteInstances.insert(instance);
        for (const QString &problem : qAsConst(problems))
            log(QStringLiteral("warn"), problem);
        const QString type = request.type;
        log(QStringLiteral("info"),
            QStringLiteral("created %1 \"%2\"").arg(type, nameOf(instance)));
        return;
    }
    if (command == QLatin1String("remove")) {
        const QString name = payload == emptyText ? QString() : QString::fromUtf8(payload);
        ComponentBase *instance = m_module.instance(name);
        if (!instance) {
            refuse(topic, QStringLiteral("there is no instance \"%1\"").arg(name.left(80)));
            return;
        }
        m_module.destroyInstance(instance);
        log(QStringLiteral("info"), QStringLiteral("removed \"%1\"").arg(name));
        return;
    }
    refuse(topic, QStringLiteral("unknown command \"%1\" (create, remove)").arg(command));
}
