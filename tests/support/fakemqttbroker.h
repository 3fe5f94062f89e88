#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A broker that misbehaves on purpose, on a free port of 127.0.0.1: it takes every TCP connection
// and then either never says a word (Silent) or accepts the MQTT connection and sends a packet no
// client can read (Malformed: a PUBLISH too short for its own topic), which ends it.
class FakeMqttBroker : public QObject
{
    Q_OBJECT
public:
    enum class Behaviour { Silent, Malformed };
    Q_ENUM(Behaviour)

    explicit FakeMqttBroker(Behaviour behaviour, QObject *parent = nullptr);
    ~FakeMqttBroker() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // TCP connections taken so far.
    int connections() const { return m_connections; }

private:
    void take();
    void answer(QTcpSocket *socket);

    Behaviour m_behaviour;
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    int m_connections = 0;
};
