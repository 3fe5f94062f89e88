#include "baremqttclient.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

struct Library
{
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};

// The link asks for quick acknowledgements after every read (the broker leaves Nagle's algorithm
// on, and a delayed acknowledgement would hold its next message); so does this client, from the
// callbacks that follow a read and after each loop.
void acknowledgeAtOnce(mosquitto *m)
{
    const int fd = mosquitto_socket(m);
    const int on = 1;
    if (fd >= 0)
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

} // namespace

BareMqttClient::BareMqttClient(const QString &clientId)
{
    static Library library;
    const QByteArray id = clientId.toUtf8();
    m_handle = mosquitto_new(id.constData(), true, this);
    if (!m_handle)
        return;
    mosquitto_int_option(m_handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_handle, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_handle, &BareMqttClient::onConnect);
    mosquitto_subscribe_callback_set(m_handle, &BareMqttClient::onSubscribe);
    mosquitto_publish_callback_set(m_handle, &BareMqttClient::onPublish);
    mosquitto_message_callback_set(m_handle, &BareMqttClient::onMessage);
}

BareMqttClient::~BareMqttClient()
{
    if (!m_handle)
        return;
    disconnect();
    mosquitto_destroy(m_handle);
}

bool BareMqttClient::connectTo(quint16 port, bool threaded, int timeoutMs)
{
    if (!m_handle)
        return false;
    m_threaded = threaded;
    if (mosquitto_connect(m_handle, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS)
        return false;
    if (threaded) {
        if (mosquitto_loop_start(m_handle) != MOSQ_ERR_SUCCESS)
            return false;
        m_looping = true;
    }
    return waitFor([this] { return m_connack >= 0; }, timeoutMs) && m_connack == 0;
}

bool BareMqttClient::subscribe(const QString &filter, int qos, int timeoutMs)
{
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        before = m_subacks;
    }
    const QByteArray f = filter.toUtf8();
    if (mosquitto_subscribe(m_handle, nullptr, f.constData(), qos) != MOSQ_ERR_SUCCESS)
        return false;
    return waitFor([this, before] { return m_subacks > before; }, timeoutMs);
}

bool BareMqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    const QByteArray t = topic.toUtf8();
    return mosquitto_publish(m_handle, nullptr, t.constData(), payload.size(), payload.constData(),
                             qos, retain)
        == MOSQ_ERR_SUCCESS;
}

bool BareMqttClient::loop(int timeoutMs)
{
    const int rc = mosquitto_loop(m_handle, timeoutMs, 1);
    acknowledgeAtOnce(m_handle);
    return rc == MOSQ_ERR_SUCCESS;
}

void BareMqttClient::disconnect()
{
    if (!m_handle)
        return;
    mosquitto_disconnect(m_handle);
    if (m_looping) {
        mosquitto_loop_stop(m_handle, false);
        m_looping = false;
    }
}

int BareMqttClient::socket() const
{
    return mosquitto_socket(m_handle);
}

bool BareMqttClient::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        if (m_threaded) {
            m_changed.wait_until(lock, deadline);
            continue;
        }
        // The callbacks run inside the loop, on this thread, and take the lock themselves.
        lock.unlock();
        const int rc = mosquitto_loop(m_handle, 10, 1);
        lock.lock();
        if (rc != MOSQ_ERR_SUCCESS)
            return false;
    }
    return true;
}

void BareMqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<BareMqttClient *>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_connack = rc;
    client->m_changed.notify_all();
}

void BareMqttClient::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *client = static_cast<BareMqttClient *>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    ++client->m_subacks;
    client->m_changed.notify_all();
}

void BareMqttClient::onPublish(mosquitto *m, void *, int)
{
    acknowledgeAtOnce(m);
}

void BareMqttClient::onMessage(mosquitto *m, void *self, const mosquitto_message *message)
{
    const Clock::time_point at = Clock::now();
    acknowledgeAtOnce(m);
    auto *client = static_cast<BareMqttClient *>(self);
    if (!client->m_handler)
        return;
    client->m_handler(QString::fromUtf8(message->topic),
                      QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                      message->retain, at);
}
