#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "homienodes.h"
#include "linksettings.h"
#include "mqttclient.h"

class ComponentBase;
class ModuleBaseAppRKV;
class ObjectBase;
class QTimer;

// The module on an MQTT broker as a device of the Homie convention (homie/5/<device>/...): a host
// of the core like the window and the runner, using the same API.
//
// On every connection: $state "init", $description, the value of every retained property, the
// subscriptions, $state "ready". Values then go out as the instances publish them; settings and
// state outputs changed by another host are seen within syncIntervalMs; outputs filled only
// when read are read at their interval while the connection is up. A "/set" from a controller
// is parsed strictly and written to its object as a host write; what does not parse, or names
// an object that cannot be written, writes nothing and is reported on $log/warn and through
// setRefused(). Console and component log lines go to $log/info.
//
// Without a connection the latest value of each retained property is kept for the next one;
// events (non-retained outputs) are dropped and counted, never sent late. The last will is
// $state "lost"; stop() sends "disconnected" before it says goodbye. The link never stops trying
// a broker (see quickDropMs for how it tells another client with the device id from a broker
// that drops it). With maxPayload, a value whose payload is longer is not sent but reported on
// the console and $log/warn; a retained one is deleted on the broker while it is too long.
//
// With allowRemoteInstances, controllers create and remove instances:
//   $instances/create/set   {"type": "Beeper", "name": "B1", "settings": {"freq": 880}}
//   $instances/remove/set   B1
// Without it these are refused. Any change to the instances, from whichever host, re-describes
// the device with a higher version.
class HomieLink : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped,
        Connecting,
        Ready,
        Unreachable,
        RefusedCredentials,
        TlsFailed,
        // Another client takes the same device id on the broker; retried less and less often.
        Conflict,
    };
    Q_ENUM(State)

    struct Counters
    {
        // Messages published and /set or $instances commands received.
        quint64 sent = 0;
        quint64 received = 0;
        // Commands that wrote nothing.
        quint64 refused = 0;
        // Events that came while the broker was away.
        quint64 dropped = 0;
        // Values without a payload (NaN, infinities, an int that is no choice), or with one over
        // the link's maxPayload.
        quint64 notSent = 0;
    };

    static constexpr int syncIntervalMs = 250;
    // A change to the instances is described once nothing more has changed for describeQuietMs,
    // and at the latest describeLatestMs after the first change of a burst (400 creates from a
    // controller are one description, not 400).
    static constexpr int describeQuietMs = 50;
    static constexpr int describeLatestMs = 500;
    // Refusals reported one by one per second; the rest of the second is counted in one line.
    static constexpr int refusalsReportedPerSecond = 10;
    // A connection the broker drops this soon after accepting it, three times running with no
    // refused attempt between, while the broker held another device's $description on a
    // reconnection, means another client uses the device id. The link then waits
    // conflictFirstRetryMs before it tries again, twice as long after each further such drop, up
    // to conflictMaxRetryMs; it never stops trying. Quick drops without that sign (a broker that
    // restarts, or closes on what it does not like) grow the client's back-off instead.
    static constexpr int quickDropMs = 3000;
    static constexpr int quickDropsForConflict = 3;
    static constexpr int conflictFirstRetryMs = 30000;
    static constexpr int conflictMaxRetryMs = 300000;
    // How long a host waits for stopped() before it goes on without it: the goodbye waits for
    // the broker's acknowledgements, which a broker that went away never sends.
    static constexpr int stopWaitMs = 3000;

    HomieLink(ModuleBaseAppRKV &module, const LinkSettings &settings, QObject *parent = nullptr);
    ~HomieLink() override;

    const LinkSettings &settings() const { return m_settings; }
    QString deviceId() const { return m_settings.device; }
    // "homie/5/<device>/"
    QString baseTopic() const { return m_base; }

    void start();
    // Publishes $state "disconnected" (when connected), says goodbye and emits stopped().
    void stop();

    State state() const { return m_state; }
    QString stateText() const { return m_stateText; }
    static QString stateName(State state);
    Counters counters() const { return m_counters; }
    qint64 descriptionVersion() const { return m_version; }
    const HomieNodes &nodes() const { return m_nodes; }

signals:
    void stateChanged(HomieLink::State state, const QString &text);
    // A command from the broker wrote nothing; why says what was wrong with it.
    void setRefused(const QString &topic, const QString &why);
    // The next connection attempt starts in delayMs (the back-off after a failure).
    void retryScheduled(int delayMs);
    void stopped();

private:
    enum class Report { Console, Quiet };
    void setState(State state, const QString &text, Report report = Report::Console);
    void connected();
    void connectionLost(MqttClient::Failure failure, const QString &reason);
    void connectionRefused(MqttClient::Failure failure, const QString &reason);
    void showFailure(MqttClient::Failure failure, const QString &reason);
    // A connection lasted, an attempt was refused, or the link started: no run of quick drops.
    void endQuickDrops();
    void noteDescription(const QByteArray &payload, bool retained);
    void closed();
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);

    void adopt(ComponentBase *instance);
    void forget(ComponentBase *instance);
    void scheduleDescribe();
    void describe();
    // $state "init", what is to be cleared, $description, the retained values (all of them, or
    // only those the broker has not had yet), $state "ready".
    enum class Values { All, New };
    void announce(Values values = Values::All);
    void published(ComponentBase *instance, const QString &objectName);
    void lineLogged(ComponentBase *instance, const QString &line);
    void consoleLine(const QString &text);
    void sync();
    void poll();
    enum class Cause { Published, Sync, Poll, Echo, Announce };
    void updatePolling();

    void handleSet(const QString &nodeId, const QString &propertyId, const QByteArray &payload);
    void handleInstances(const QString &command, const QByteArray &payload);
    void refuse(const QString &topic, const QString &why);
    // The refusals not reported one by one in the last window, in one line.
    void reportHiddenRefusals();

    QString topicOf(const QString &nodeId, const QString &propertyId) const;
    // Sends (or, for a retained property, keeps for the next connection) the object's value.
    void sendValue(ComponentBase *instance, ObjectBase *object, Cause cause);
    // Reports (once) and holds back a payload over maxPayload; a retained one is deleted on
    // the broker.
    void withhold(ComponentBase *instance, ObjectBase *object, const QString &topic, int size,
                  Cause cause);
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    void publishAllRetained(Values values);
    void log(const QString &level, const QString &line);

    ModuleBaseAppRKV &m_module;
    LinkSettings m_settings;
    QString m_base;
    MqttClient m_client;
    HomieNodes m_nodes;
    State m_state = State::Stopped;
    QString m_stateText;
    Counters m_counters;
    qint64 m_version = 0;
    bool m_ready = false;
    bool m_stopping = false;
    bool m_describePending = false;
    // A burst of changes to the instances is described once, when it has settled.
    QTimer *m_describeTimer = nullptr;
    QElapsedTimer m_describeWaiting;
    // Refusals: the first few of each second are reported one by one, the rest counted.
    QElapsedTimer m_refusalWindow;
    int m_refusalsReported = 0;
    int m_refusalsHidden = 0;
    QTimer *m_refusalTimer = nullptr;
    // Instances that controllers created and that still exist.
    QSet<const ComponentBase *> m_remoteInstances;
    // What each retained value's object held when it was last sent or compared, so that the
    // periodic sync converts only what changed.
    QHash<const ObjectBase *, QByteArray> m_syncedBytes;
    // The latest payload of every retained value topic, sent or still to send.
    QHash<QString, QByteArray> m_retained;
    // Retained topics of instances that ended, to be deleted on the broker.
    QStringList m_toClear;
    // Objects whose value has no payload now (reported once, counted on every publication).
    QSet<const ObjectBase *> m_withoutPayload;
    // Objects whose payload is over maxPayload now (reported once, like those without one).
    QSet<const ObjectBase *> m_tooLarge;
    // The object being written for a /set, and whether it published meanwhile.
    const ObjectBase *m_writing = nullptr;
    bool m_writtenPublished = false;
    // The output being read for its poll: its publication is compared, not sent as such.
    const ObjectBase *m_polling = nullptr;
    QTimer *m_syncTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    // Read-on-request outputs with their interval and when they were read last.
    struct Poll
    {
        ComponentBase *instance = nullptr;
        ObjectBase *object = nullptr;
        int intervalMs = 0;
        qint64 dueMs = 0;
    };
    QList<Poll> m_polls;
    QElapsedTimer m_clock;
    qint64 m_connectedAtMs = 0;
    // Connections accepted since start().
    int m_connections = 0;
    int m_quickDrops = 0;
    // Whether, during this run of quick drops, the broker held a description not this link's.
    bool m_foreignDescription = false;
    // Drops taken for a conflict in this run, and whether the console has been told.
    int m_conflictDrops = 0;
    bool m_conflictReported = false;
    // The last two descriptions this link published.
    QByteArray m_description;
    QByteArray m_previousDescription;
};
