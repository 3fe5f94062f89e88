#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

// A plain libmosquitto client, as an application uses the library without us: the baselines the
// link is measured against, and the subscribers and publishers both sides of a row share.
//
// Threaded, the library's own thread serves the connection; otherwise the caller does, through
// loop(). MQTT 3.1.1 and a clean session; on the socket the same two options as the link (Nagle's
// algorithm off, quick acknowledgements), so that both sides move messages as soon as they can and
// the rows compare the code, not the socket settings.
class BareMqttClient
{
public:
    using Clock = std::chrono::steady_clock;
    // Called on the serving thread for every message, with the moment it was read.
    using MessageHandler = std::function<void(const QString &topic, const QByteArray &payload,
                                              bool retained, Clock::time_point at)>;

    explicit BareMqttClient(const QString &clientId);
    ~BareMqttClient();
    BareMqttClient(const BareMqttClient &) = delete;
    BareMqttClient &operator=(const BareMqttClient &) = delete;

    // Set before connecting.
    void setMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }

    // Connects to 127.0.0.1:port and waits until the broker has accepted.
    bool connectTo(quint16 port, bool threaded, int timeoutMs = 5000);
    // Subscribes and waits for the acknowledgement.
    bool subscribe(const QString &filter, int qos, int timeoutMs = 5000);
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // Unthreaded: reads and writes what the socket lets it, waiting up to timeoutMs for the
    // socket to be ready first.
    bool loop(int timeoutMs);
    void disconnect();
    // The connection's socket, for a caller that serves the client from its own event loop.
    int socket() const;

private:
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    static void onConnect(mosquitto *m, void *self, int rc);
    static void onSubscribe(mosquitto *m, void *self, int mid, int count, const int *granted);
    static void onPublish(mosquitto *m, void *self, int mid);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *message);

    mosquitto *m_handle = nullptr;
    bool m_threaded = false;
    bool m_looping = false;
    MessageHandler m_handler;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connack = -1;
    int m_subacks = 0;
};
