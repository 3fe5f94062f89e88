#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class MosquittoLibrary;
class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

// An MQTT 3.1.1 client on the Qt event loop of the thread that owns it: no thread of its own and
// no call that waits on the network.
//
// open() connects and keeps the connection: a connection that fails or is lost is tried again
// after 0.5 s, then 1, 2, 4, 8 and 10 s (the delay goes back to 0.5 s once a connection is
// accepted). close() says goodbye to the broker (so the last will is not sent) once the messages
// in flight are acknowledged, and emits closed().
//
// Every connection attempt starts from a fresh session: nothing queued for an earlier connection
// (a QoS 1 message in flight when the broker went away) is sent on a later one.
//
// Signals are emitted from the event loop, never from inside the MQTT library, so a slot may
// publish, close or delete the client.
//
// The MQTT library is loaded by the first open(). When it cannot be loaded, that attempt is
// refused (Failure::Other, with the library's file and the loader's reason) and none follows.
class MqttClient : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        // The broker could not be reached: no route, connection refused, no answer, or the
        // connection broke.
        Unreachable,
        // The broker answered and refused the user name, the password or the client id.
        Refused,
        // The TLS handshake failed: the broker's certificate did not verify, or no TLS there.
        Tls,
        // The broker broke the protocol, the library failed otherwise or could not be loaded.
        Other,
    };
    Q_ENUM(Failure)

    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 1883;
        QString clientId;
        QString username;
        QByteArray password;
        // With a CA file the connection uses TLS and verifies the broker's certificate against
        // it, the host name included. It must be a regular file of at most maxCaFileBytes.
        QString caFile;
        int keepAliveSeconds = 10;
        // The last will, sent by the broker when the connection ends without a goodbye.
        QString willTopic;
        QByteArray willPayload;
        int willQos = 1;
        bool willRetain = true;
    };

    // The system's bundle of every trusted CA is about 200 KiB; a CA file twenty times that is
    // still taken, while a file of another kind named by mistake is not read into the library.
    static constexpr qint64 maxCaFileBytes = 4 * 1024 * 1024;

    static constexpr int firstRetryMs = 500;
    static constexpr int maxRetryMs = 10000;
    // An attempt with no accepted connection after this long is given up as unreachable.
    static constexpr int connectTimeoutMs = 10000;
    // close() waits this long at most for acknowledgements of messages in flight.
    static constexpr int goodbyeWaitMs = 2000;

    // The client of the program calls the shared library (MosquittoLibrary::shared()).
    explicit MqttClient(QObject *parent = nullptr);
    // A client that calls the given library, which must outlive it.
    explicit MqttClient(const MosquittoLibrary &library, QObject *parent = nullptr);
    ~MqttClient() override;

    void setOptions(const Options &options);
    const Options &options() const { return m_options; }

    void open();
    void close();
    bool isOpen() const { return m_open; }
    bool isConnected() const { return m_connected; }
    // The wait before the next attempt (after a failure: the one that is running).
    int retryDelayMs() const { return m_retryMs; }
    // The next attempt waits delayMs instead of the back-off's step, for a user that knows the
    // broker drops this client again and again. From a slot of connectionLost or
    // connectionRefused it sets the wait of the attempt that failure schedules; while an attempt
    // is waiting it restarts that wait. The back-off goes on from there (doubling, at most
    // maxRetryMs).
    void delayNextAttempt(int delayMs);

    // False when not connected or the library refuses (the topic or payload is not valid).
    // Payloads are sent as they are; topics are UTF-8.
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    bool subscribe(const QString &filter, int qos);

    static QString failureName(Failure failure);

signals:
    void connected();
    // A connection that was accepted has ended.
    void connectionLost(MqttClient::Failure failure, const QString &reason);
    // An attempt ended before the broker accepted the connection.
    void connectionRefused(MqttClient::Failure failure, const QString &reason);
    // The next attempt starts in delayMs.
    void retryScheduled(int delayMs);
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // close() is done: the goodbye went out, or there was no connection to say it on.
    void closed();

private:
    struct Event;

    void attempt();
    void sayGoodbye();
    void startConnect(const QString &address);
    void finishAttempt();
    void scheduleRetry();
    void destroyHandle();
    void readReady();
    void acknowledgeAtOnce();
    void writeReady();
    void misc();
    void connectTimedOut();
    // The library's code in words: its own for the codes it names, ours for those it does not.
    QString errorText(int rc, bool wasConnected) const;
    // Runs after every call into the library: sees the events its callbacks collected, then
    // whether there is something to write.
    void afterLibraryCall(int rc);
    void dispatch();
    // For calls made by our users (publish, subscribe, close): their events are dispatched from
    // the event loop, never inside the call. The notifier and timer handlers dispatch at once.
    void dispatchSoon();
    void updateWriteNotifier();

    static void onConnect(mosquitto *m, void *self, int rc);
    static void onDisconnect(mosquitto *m, void *self, int rc);
    static void onPublish(mosquitto *m, void *self, int mid);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *m, void *self, int level, const char *text);

    Options m_options;
    // Set by the first open() unless given to the constructor.
    const MosquittoLibrary *m_library = nullptr;
    mosquitto *m_handle = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer *m_miscTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_goodbyeTimer = nullptr;
    std::vector<Event> m_events;
    bool m_open = false;
    bool m_closing = false;
    bool m_connected = false;
    bool m_dispatching = false;
    bool m_writeResting = false;
    bool m_goodbyeSent = false;
    // Ids of QoS 1 and 2 messages the broker has not acknowledged yet.
    QSet<int> m_unacknowledged;
    int m_retryMs = firstRetryMs;
    int m_lookupId = -1;
    // Why the running attempt failed, as far as the library told us.
    int m_connackCode = 0;
    QString m_lastError;
};
