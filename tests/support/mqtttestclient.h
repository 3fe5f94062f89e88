#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <functional>

// A small MQTT 3.1.1 client for tests, written on QTcpSocket so that it shares no code with the
// client under test: connects without a session, subscribes, publishes at QoS 0 and records
// every message it receives with its retain flag (which the broker sets on messages it had
// stored when the subscription was made).
//
// The calls wait, processing Qt events, until the broker has answered.
class MqttTestClient : public QObject
{
    Q_OBJECT
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    explicit MqttTestClient(QObject *parent = nullptr);
    ~MqttTestClient() override;

    // Connects to 127.0.0.1:port and waits for the broker's acceptance (CONNACK code 0).
    bool connectToBroker(quint16 port, const QString &clientId = QString(), int timeoutMs = 5000);
    // The CONNACK return code of the last connectToBroker(); -1 when there was none.
    int connackCode() const { return m_connack; }
    void disconnectFromBroker();
    bool isConnected() const;

    // Subscribes at QoS 0 and waits for the acknowledgement.
    bool subscribe(const QString &filter, int timeoutMs = 5000);
    // Publishes at QoS 0 (the bytes are written before this returns).
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);

    const QList<Message> &messages() const { return m_messages; }
    QList<Message> messages(const QString &topic) const;
    // The payload of the last message on the topic; a null array when none came.
    QByteArray last(const QString &topic) const;
    int count(const QString &topic) const;
    void clear() { m_messages.clear(); }
    // Wait until a message on the topic (with that payload) is among those received.
    bool waitFor(const QString &topic, int timeoutMs = 5000);
    bool waitForPayload(const QString &topic, const QByteArray &payload, int timeoutMs = 5000);
    // Waits until everything the broker had queued for this client before the call has come:
    // a marker published now on a topic of this client's own comes back after it.
    bool sync(int timeoutMs = 5000);

signals:
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);

private:
    void readPackets();
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    bool send(quint8 header, const QByteArray &body);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<Message> m_messages;
    int m_connack = -1;
    quint16 m_nextId = 1;
    QList<quint16> m_subacks;
    QString m_markerTopic;
    int m_markers = 0;
};
