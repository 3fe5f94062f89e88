#include "mqtttestclient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

namespace {

QByteArray utf8Field(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.append(char(bytes.size() >> 8));
    out.append(char(bytes.size() & 0xff));
    out.append(bytes);
    return out;
}

QByteArray remainingLength(int length)
{
    QByteArray out;
    do {
        quint8 digit = quint8(length % 128);
        length /= 128;
        if (length > 0)
            digit |= 0x80;
        out.append(char(digit));
    } while (length > 0);
    return out;
}

} // namespace

MqttTestClient::MqttTestClient(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &MqttTestClient::readPackets);
}

MqttTestClient::~MqttTestClient()
{
    m_socket.abort();
}

bool MqttTestClient::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Woken by the next packets (or a state change) of this client, so that a wait ends as
        // soon as its condition holds; the timer only bounds the wait.
        QEventLoop loop;
        connect(&m_socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(&m_socket, &QTcpSocket::stateChanged, &loop, &QEventLoop::quit,
                Qt::QueuedConnection);
        QTimer::singleShot(qBound<qint64>(1, deadline.remainingTime(), 50), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool MqttTestClient::send(quint8 header, const QByteArray &body)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    QByteArray packet;
    packet.append(char(header));
    packet.append(remainingLength(body.size()));
    packet.append(body);
    if (m_socket.write(packet) != packet.size())
        return false;
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(5000))
            return false;
    }
    return true;
}

bool MqttTestClient::connectToBroker(quint16 port, const QString &clientId, int timeoutMs)
{
    m_connack = -1;
    m_buffer.clear();
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!m_socket.waitForConnected(timeoutMs))
        return false;
    QByteArray body = utf8Field(QStringLiteral("MQTT"));
    body.append(char(4)); // protocol level 3.1.1
    body.append(char(0x02)); // clean session
    body.append(char(0));
    body.append(char(30)); // keep alive, seconds
    body.append(utf8Field(clientId));
    if (!send(0x10, body))
        return false;
    return waitUntil([this] { return m_connack >= 0; }, timeoutMs) && m_connack == 0;
}

void MqttTestClient::disconnectFromBroker()
{
    send(0xe0, QByteArray());
    m_socket.disconnectFromHost();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.waitForDisconnected(2000);
}

bool MqttTestClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState && m_connack == 0;
}

bool MqttTestClient::subscribe(const QString &filter, int timeoutMs)
{
    const quint16 id = m_nextId++;
    QByteArray body;
    body.append(char(id >> 8));
    body.append(char(id & 0xff));
    body.append(utf8Field(filter));
    body.append(char(0));
    if (!send(0x82, body))
        return false;
    return waitUntil([this, id] { return m_subacks.contains(id); }, timeoutMs);
}

bool MqttTestClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    QByteArray body = utf8Field(topic);
    body.append(payload);
    return send(retain ? 0x31 : 0x30, body);
}

void MqttTestClient::readPackets()
{
    m_buffer.append(m_socket.readAll());
    for (;;) {
        if (m_buffer.size() < 2)
            return;
        int length = 0;
        int multiplier = 1;
        int pos = 1;
        for (;;) {
            if (pos >= m_buffer.size())
                return;
            const quint8 digit = quint8(m_buffer.at(pos++));
            length += (digit & 0x7f) * multiplier;
            multiplier *= 128;
            if (!(digit & 0x80))
                break;
            if (pos > 4) {
                m_socket.abort();
                return;
            }
        }
        if (m_buffer.size() < pos + length)
            return;
        const quint8 header = quint8(m_buffer.at(0));
        const QByteArray body = m_buffer.mid(pos, length);
        m_buffer.remove(0, pos + length);
        switch (header >> 4) {
        case 2: // CONNACK
            if (body.size() >= 2)
                m_connack = quint8(body.at(1));
            break;
        case 3: { // PUBLISH (subscriptions are QoS 0, so no packet id follows the topic)
            if (body.size() < 2)
                break;
            const int topicLength = (quint8(body.at(0)) << 8) | quint8(body.at(1));
            if (body.size() < 2 + topicLength)
                break;
            Message message;
            message.topic = QString::fromUtf8(body.mid(2, topicLength));
            int start = 2 + topicLength;
            if ((header >> 1) & 0x3)
                start += 2;
            message.payload = body.mid(start);
            message.retained = header & 0x1;
            m_messages.append(message);
            emit messageReceived(message.topic, message.payload, message.retained);
            break;
        }
        case 9: // SUBACK
            if (body.size() >= 2)
                m_subacks.append(quint16((quint8(body.at(0)) << 8) | quint8(body.at(1))));
            break;
        default:
            break;
        }
    }
}

QList<MqttTestClient::Message> MqttTestClient::messages(const QString &topic) const
{
    QList<Message> out;
    for (const Message &m : m_messages) {
        if (m.topic == topic)
            out.append(m);
    }
    return out;
}

QByteArray MqttTestClient::last(const QString &topic) const
{
    for (int i = m_messages.size() - 1; i >= 0; --i) {
        if (m_messages.at(i).topic == topic)
            return m_messages.at(i).payload;
    }
    return QByteArray();
}

int MqttTestClient::count(const QString &topic) const
{
    int n = 0;
    for (const Message &m : m_messages)
        n += m.topic == topic ? 1 : 0;
    return n;
}

bool MqttTestClient::waitFor(const QString &topic, int timeoutMs)
{
    return waitUntil([this, topic] { return count(topic) > 0; }, timeoutMs);
}

bool MqttTestClient::waitForPayload(const QString &topic, const QByteArray &payload, int timeoutMs)
{
    return waitUntil(
        [this, topic, payload] {
            for (const Message &m : m_messages) {
                if (m.topic == topic && m.payload == payload)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool MqttTestClient::sync(int timeoutMs)
{
    if (m_markerTopic.isEmpty()) {
        m_markerTopic = QStringLiteral("vytest-marker/%1").arg(quintptr(this), 0, 16);
        if (!subscribe(m_markerTopic, timeoutMs))
            return false;
    }
    const QByteArray marker = QByteArray::number(++m_markers);
    if (!publish(m_markerTopic, marker))
        return false;
    const bool arrived = waitForPayload(m_markerTopic, marker, timeoutMs);
    // The markers are no messages of the test.
    for (int i = m_messages.size() - 1; i >= 0; --i) {
        if (m_messages.at(i).topic == m_markerTopic)
            m_messages.removeAt(i);
    }
    return arrived;
}
