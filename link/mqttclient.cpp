#include "mqttclient.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "mosquittolibrary.h"
#include "regularfile.h"

struct MqttClient::Event
{
    enum Kind { Connected, Disconnected, Message, Acknowledged };
    explicit Event(Kind k)
        : kind(k)
    { }
    Kind kind;
    int code = 0;
    QString topic;
    QByteArray payload;
    bool retained = false;
    // The system's words for errno, taken when the library reported MOSQ_ERR_ERRNO.
    QString systemError;
};

namespace {

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The connection is refused in CONNACK with a code of MQTT 3.1.1: 1 protocol version, 2 client id,
// 3 server unavailable, 4 user name or password, 5 not authorised.
MqttClient::Failure connackFailure(int code)
{
    switch (code) {
    case 2:
    case 4:
    case 5:
        return MqttClient::Failure::Refused;
    case 3:
        return MqttClient::Failure::Unreachable;
    default:
        return MqttClient::Failure::Other;
    }
}

bool isTlsError(int rc)
{
    return rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE || rc == MOSQ_ERR_OCSP;
}

} // namespace

MqttClient::MqttClient(QObject *parent)
    : QObject(parent)
    , m_miscTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_connectTimer(new QTimer(this))
    , m_goodbyeTimer(new QTimer(this))
{
    // Keep-alive pings and the library's own time-outs need a call about once a second.
    m_miscTimer->setInterval(1000);
    connect(m_miscTimer, &QTimer::timeout, this, &MqttClient::misc);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &MqttClient::attempt);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &MqttClient::connectTimedOut);
    m_goodbyeTimer->setSingleShot(true);
    m_goodbyeTimer->setInterval(goodbyeWaitMs);
    connect(m_goodbyeTimer, &QTimer::timeout, this, &MqttClient::sayGoodbye);
}

MqttClient::MqttClient(const MosquittoLibrary &library, QObject *parent)
    : MqttClient(parent)
{
    m_library = &library;
}

MqttClient::~MqttClient()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // No goodbye: the broker sends the last will, as for a crash.
    destroyHandle();
}

void MqttClient::setOptions(const Options &options)
{
    m_options = options;
}

QString MqttClient::failureName(Failure failure)
{
    switch (failure) {
    case Failure::Unreachable:
        return QStringLiteral("broker unreachable");
    case Failure::Refused:
        return QStringLiteral("refused credentials");
    case Failure::Tls:
        return QStringLiteral("TLS failed");
    case Failure::Other:
        break;
    }
    return QStringLiteral("connection failed");
}

void MqttClient::open()
{
    if (m_open)
        return;
    m_open = true;
    m_closing = false;
    m_retryMs = firstRetryMs;
    // Loaded here rather than at start-up, so that a program that never links never loads it.
    if (!m_library)
        m_library = &MosquittoLibrary::shared();
    attempt();
}

void MqttClient::close()
{
    const bool wasOpen = m_open || m_handle;
    m_open = false;
    m_retryTimer->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_connected && m_handle && !m_closing) {
        m_closing = true;
        // The goodbye waits for the broker's acknowledgements of what is in flight: closing a
        // socket with unread input resets the connection, and the broker may then drop what
        // it had not read yet (the goodbye among it) and send the last will.
        if (m_unacknowledged.isEmpty())
            sayGoodbye();
        else
            m_goodbyeTimer->start();
        return;
    }
    if (m_closing && m_handle)
        return;
    destroyHandle();
    m_closing = false;
    if (wasOpen)
        QMetaObject::invokeMethod(this, &MqttClient::closed, Qt::QueuedConnection);
}

void MqttClient::sayGoodbye()
{
    m_goodbyeTimer->stop();
    if (!m_handle || !m_closing || m_goodbyeSent)
        return;
    m_goodbyeSent = true;
    // Written at once when the socket takes it, else when it is writable; the library reports
    // the end of the connection right after it.
    const int rc = m_library->mosquitto_disconnect(m_handle);
    if (rc != MOSQ_ERR_SUCCESS) {
        Event event(Event::Disconnected);
        event.code = rc;
        m_events.push_back(event);
    }
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    dispatchSoon();
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected || m_closing || !m_handle)
        return false;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    const int rc = m_library->mosquitto_publish(m_handle, &mid, t.constData(), payload.size(),
                                                payload.constData(), qos, retain);
    if (rc == MOSQ_ERR_SUCCESS && qos > 0)
        m_unacknowledged.insert(mid);
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    dispatchSoon();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString &filter, int qos)
{
    if (!m_connected || m_closing || !m_handle)
        return false;
    const QByteArray f = filter.toUtf8();
    const int rc = m_library->mosquitto_subscribe(m_handle, nullptr, f.constData(), qos);
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    dispatchSoon();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::attempt()
{
    if (!m_open || m_handle || m_lookupId >= 0)
        return;
    if (!m_library->isLoaded()) {
        // Another attempt would fail the same way: none follows.
        emit connectionRefused(Failure::Other, m_library->errorString());
        return;
    }
    // A name is looked up by Qt first, away from this thread, so that an unknown or slow name
    // never holds the event loop. Without TLS the address found is used; with TLS the name goes
    // to the library, which checks it against the certificate (and looks it up once more).
    QHostAddress literal;
    if (literal.setAddress(m_options.host)) {
        startConnect(m_options.host);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_options.host, this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        if (!m_open)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            emit connectionRefused(
                Failure::Unreachable,
                QStringLiteral("%1: %2").arg(m_options.host, info.errorString()));
            scheduleRetry();
            return;
        }
        QHostAddress address = info.addresses().first();
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
        }
        startConnect(m_options.caFile.isEmpty() ? address.toString() : m_options.host);
    });
}

void MqttClient::startConnect(const QString &address)
{
    m_connackCode = 0;
    m_lastError.clear();
    m_events.clear();
    const MosquittoLibrary &mq = *m_library;
    const QByteArray id = m_options.clientId.toUtf8();
    m_handle = mq.mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_handle) {
        emit connectionRefused(Failure::Other, QStringLiteral("the MQTT library could not start"));
        scheduleRetry();
        return;
    }
    mq.mosquitto_int_option(m_handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Values are small and should leave at once, not wait for the acknowledgement of the last
    // segment (which the broker delays): without this a set and its echo take 40 ms and more.
    mq.mosquitto_int_option(m_handle, MOSQ_OPT_TCP_NODELAY, 1);
    mq.mosquitto_connect_callback_set(m_handle, &MqttClient::onConnect);
    mq.mosquitto_disconnect_callback_set(m_handle, &MqttClient::onDisconnect);
    mq.mosquitto_message_callback_set(m_handle, &MqttClient::onMessage);
    mq.mosquitto_publish_callback_set(m_handle, &MqttClient::onPublish);
    mq.mosquitto_log_callback_set(m_handle, &MqttClient::onLog);

    QString problem;
    if (!m_options.willTopic.isEmpty()) {
        const QByteArray topic = m_options.willTopic.toUtf8();
        if (mq.mosquitto_will_set(m_handle, topic.constData(), m_options.willPayload.size(),
                                  m_options.willPayload.constData(), m_options.willQos,
                                  m_options.willRetain)
            != MOSQ_ERR_SUCCESS)
            problem
                = QStringLiteral("the last will on \"%1\" is not valid").arg(m_options.willTopic);
    }
    if (problem.isEmpty() && !m_options.username.isEmpty()) {
        const QByteArray user = m_options.username.toUtf8();
        if (mq.mosquitto_username_pw_set(
                m_handle, user.constData(),
                m_options.password.isNull() ? nullptr : m_options.password.constData())
            != MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("the user name is not valid");
    }
    if (problem.isEmpty() && !m_options.caFile.isEmpty()) {
        // The library opens the file itself and would wait on a FIFO, or read a device for ever,
        // on this thread. A missing file is left to the library, which refuses it.
        const QString caProblem = QFile::exists(m_options.caFile)
            ? RegularFile::problem(m_options.caFile, maxCaFileBytes)
            : QString();
        if (!caProblem.isEmpty()) {
            destroyHandle();
            emit connectionRefused(
                Failure::Tls,
                QStringLiteral("cannot use the CA file %1: %2").arg(m_options.caFile, caProblem));
            scheduleRetry();
            return;
        }
        const QByteArray ca = QFile::encodeName(m_options.caFile);
        if (mq.mosquitto_tls_set(m_handle, ca.constData(), nullptr, nullptr, nullptr, nullptr)
            != MOSQ_ERR_SUCCESS) {
            destroyHandle();
            emit connectionRefused(
                Failure::Tls, QStringLiteral("cannot use the CA file %1").arg(m_options.caFile));
            scheduleRetry();
            return;
        }
    }
    if (!problem.isEmpty()) {
        destroyHandle();
        emit connectionRefused(Failure::Other, problem);
        scheduleRetry();
        return;
    }

    // The socket is connected without waiting (the library's own threaded loop is not used, and
    // it needs none: the read and write notifiers below drive the handshake).
    const QByteArray host = address.toUtf8();
    errno = 0;
    const int rc = mq.mosquitto_connect_async(m_handle, host.constData(), m_options.port,
                                              m_options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // On the loopback the broker may answer before the call returns, so that even a
        // certificate that does not verify can end the attempt here.
        const QString why = rc == MOSQ_ERR_ERRNO       ? errnoText(errno)
            : isTlsError(rc) && !m_lastError.isEmpty() ? m_lastError
                                                       : errorText(rc, false);
        destroyHandle();
        emit connectionRefused(
            isTlsError(rc) ? Failure::Tls : Failure::Unreachable,
            QStringLiteral("%1:%2: %3").arg(address).arg(m_options.port).arg(why));
        scheduleRetry();
        return;
    }
    const int fd = mq.mosquitto_socket(m_handle);
    m_readNotifier.reset(new QSocketNotifier(fd, QSocketNotifier::Read));
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::readReady);
    m_writeNotifier.reset(new QSocketNotifier(fd, QSocketNotifier::Write));
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::writeReady);
    m_miscTimer->start();
    m_connectTimer->start();
    updateWriteNotifier();
}

void MqttClient::readReady()
{
    if (!m_handle)
        return;
    m_writeResting = false;
    afterLibraryCall(m_library->mosquitto_loop_read(m_handle, 1));
    acknowledgeAtOnce();
    dispatch();
}

void MqttClient::acknowledgeAtOnce()
{
    // Brokers that leave Nagle's algorithm on (mosquitto's default) hold a second small packet
    // until the first is acknowledged, and this side acknowledges late when it has nothing to
    // send: an acknowledgement followed by a message then waits 40 ms. Linux forgets the quick
    // acknowledgement mode on its own, so it is asked for again after every read.
#ifdef TCP_QUICKACK
    if (!m_handle)
        return;
    const int fd = m_library->mosquitto_socket(m_handle);
    const int on = 1;
    if (fd >= 0)
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void MqttClient::writeReady()
{
    if (!m_handle)
        return;
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_connected && !m_options.caFile.isEmpty()) {
        // While the TLS handshake runs, writing the queued CONNECT waits for it, and only the
        // read path takes the handshake a step further.
        rc = m_library->mosquitto_loop_read(m_handle, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_handle)
        rc = m_library->mosquitto_loop_write(m_handle, 1);
    afterLibraryCall(rc);
    if (m_handle && !m_connected && !m_options.caFile.isEmpty() && m_writeNotifier
        && m_writeNotifier->isEnabled()) {
        // The socket stays writable while the handshake waits for the broker, and the queued
        // CONNECT waits for the handshake: the write side rests until something is read, or
        // for a moment, rather than spinning for a round trip.
        m_writeNotifier->setEnabled(false);
        m_writeResting = true;
        QTimer::singleShot(20, this, [this] {
            m_writeResting = false;
            updateWriteNotifier();
        });
    }
    dispatch();
}

void MqttClient::misc()
{
    if (!m_handle)
        return;
    afterLibraryCall(m_library->mosquitto_loop_misc(m_handle));
    dispatch();
}

void MqttClient::connectTimedOut()
{
    if (!m_handle || m_connected)
        return;
    Event event(Event::Disconnected);
    event.code = MOSQ_ERR_TIMEOUT;
    m_events.push_back(event);
    dispatch();
}

QString MqttClient::errorText(int rc, bool wasConnected) const
{
    // The library (2.0) has no words for these and says "Unknown error.", which hides what
    // happened: a broker that accepts the connection and never answers reads as a mystery.
    switch (rc) {
    case MOSQ_ERR_TIMEOUT:
        return QStringLiteral("no answer from the broker within %1 s").arg(connectTimeoutMs / 1000);
    case MOSQ_ERR_KEEPALIVE:
        // Before its acceptance the library gives the broker one keep-alive period to answer;
        // afterwards it sends a ping when the line is quiet and gives up when none comes back.
        return wasConnected
            ? QStringLiteral("the broker did not answer a keep-alive ping within %1 s")
                  .arg(m_options.keepAliveSeconds)
            : QStringLiteral("no answer from the broker within %1 s")
                  .arg(m_options.keepAliveSeconds);
    case MOSQ_ERR_MALFORMED_PACKET:
        return QStringLiteral("the broker sent a malformed packet");
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("the host name could not be looked up");
    default:
        break;
    }
    return QString::fromUtf8(m_library->mosquitto_strerror(rc));
}

void MqttClient::afterLibraryCall(int rc)
{
    if (!m_handle)
        return;
    bool ended = false;
    for (const Event &e : m_events)
        ended = ended || e.kind == Event::Disconnected;
    // Some failures (a TLS handshake refused) close the socket without the disconnect callback.
    if (!ended && (rc > 0 || m_library->mosquitto_socket(m_handle) < 0)) {
        Event event(Event::Disconnected);
        event.code = rc > 0 ? rc : MOSQ_ERR_CONN_LOST;
        if (rc == MOSQ_ERR_ERRNO)
            event.systemError = errnoText(errno);
        m_events.push_back(event);
        ended = true;
    }
    if (ended && m_readNotifier) {
        // The socket may be closed already: its notifiers must not watch the number any longer.
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
    }
    updateWriteNotifier();
}

void MqttClient::dispatchSoon()
{
    if (m_handle && !m_events.empty() && !m_dispatching)
        QMetaObject::invokeMethod(this, &MqttClient::dispatch, Qt::QueuedConnection);
}

void MqttClient::updateWriteNotifier()
{
    if (!m_handle || !m_writeNotifier || !m_readNotifier->isEnabled() || m_writeResting)
        return;
    m_writeNotifier->setEnabled(m_library->mosquitto_want_write(m_handle));
}

void MqttClient::dispatch()
{
    if (m_dispatching)
        return;
    m_dispatching = true;
    const QPointer<MqttClient> alive(this);
    while (!m_events.empty()) {
        const Event event = m_events.front();
        m_events.erase(m_events.begin());
        switch (event.kind) {
        case Event::Connected:
            if (event.code != 0) {
                m_connackCode = event.code;
                break;
            }
            m_connected = true;
            m_retryMs = firstRetryMs;
            m_connectTimer->stop();
            emit connected();
            break;
        case Event::Acknowledged:
            m_unacknowledged.remove(event.code);
            if (m_closing && m_unacknowledged.isEmpty())
                sayGoodbye();
            break;
        case Event::Message:
            emit messageReceived(event.topic, event.payload, event.retained);
            break;
        case Event::Disconnected: {
            const bool wasConnected = m_connected;
            const bool closing = m_closing;
            Failure failure = Failure::Unreachable;
            QString reason;
            if (m_connackCode != 0) {
                failure = connackFailure(m_connackCode);
                reason = QString::fromUtf8(m_library->mosquitto_connack_string(m_connackCode));
            } else if (isTlsError(event.code)) {
                failure = Failure::Tls;
                reason = m_lastError.isEmpty() ? errorText(event.code, wasConnected) : m_lastError;
            } else if (event.code == MOSQ_ERR_PROTOCOL || event.code == MOSQ_ERR_MALFORMED_PACKET) {
                failure = Failure::Other;
                reason = errorText(event.code, wasConnected);
            } else {
                reason = !event.systemError.isEmpty() ? event.systemError
                                                      : errorText(event.code, wasConnected);
            }
            destroyHandle();
            m_events.clear();
            if (closing) {
                m_closing = false;
                emit closed();
                break;
            }
            const QString where = QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
            if (wasConnected)
                emit connectionLost(failure, QStringLiteral("%1: %2").arg(where, reason));
            else
                emit connectionRefused(failure, QStringLiteral("%1: %2").arg(where, reason));
            if (alive)
                scheduleRetry();
            break;
        }
        }
        if (!alive)
            return;
    }
    m_dispatching = false;
}

void MqttClient::delayNextAttempt(int delayMs)
{
    m_retryMs = qMax(0, delayMs);
    if (!m_retryTimer->isActive())
        return;
    // A wait that runs already starts again with the new length, and says so.
    m_retryTimer->stop();
    scheduleRetry();
}

void MqttClient::scheduleRetry()
{
    if (!m_open || m_handle || m_retryTimer->isActive())
        return;
    const int delay = m_retryMs;
    m_retryMs = qMin(m_retryMs * 2, maxRetryMs);
    m_retryTimer->start(delay);
    emit retryScheduled(delay);
}

void MqttClient::destroyHandle()
{
    m_connected = false;
    m_goodbyeSent = false;
    m_unacknowledged.clear();
    m_goodbyeTimer->stop();
    m_writeResting = false;
    m_miscTimer->stop();
    m_connectTimer->stop();
    // The notifiers may be the ones whose signal is running: they go when it has returned.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier.release()->deleteLater();
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier.release()->deleteLater();
    }
    if (m_handle) {
        m_library->mosquitto_destroy(m_handle);
        m_handle = nullptr;
    }
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    Event event(Event::Connected);
    event.code = rc;
    client->m_events.push_back(event);
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    Event event(Event::Disconnected);
    event.code = rc;
    if (rc == MOSQ_ERR_ERRNO)
        event.systemError = errnoText(errno);
    client->m_events.push_back(event);
}

void MqttClient::onPublish(mosquitto *, void *self, int mid)
{
    auto *client = static_cast<MqttClient *>(self);
    // Also called when a QoS 0 message has been written: only the ids kept are waited for.
    if (!client->m_unacknowledged.contains(mid))
        return;
    Event event(Event::Acknowledged);
    event.code = mid;
    client->m_events.push_back(event);
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    Event event(Event::Message);
    event.topic = QString::fromUtf8(message->topic);
    event.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    event.retained = message->retain;
    client->m_events.push_back(event);
}

void MqttClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    // The library names TLS failures (a certificate that does not verify) only in its log.
    if (level == MOSQ_LOG_ERR)
        static_cast<MqttClient *>(self)->m_lastError = QString::fromUtf8(text);
}
