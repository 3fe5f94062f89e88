#include "fakemqttbroker.h"

#include <QHostAddress>
#include <QTcpSocket>

FakeMqttBroker::FakeMqttBroker(Behaviour behaviour, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeMqttBroker::take);
}

FakeMqttBroker::~FakeMqttBroker()
{
    qDeleteAll(m_sockets);
}

bool FakeMqttBroker::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeMqttBroker::take()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        // Kept open (the silent broker's point) until the broker goes; the client ends them.
        socket->setParent(nullptr);
        m_sockets.append(socket);
        if (m_behaviour == Behaviour::Malformed)
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void FakeMqttBroker::answer(QTcpSocket *socket)
{
    // Whatever came is taken as the CONNECT: the client sends nothing else before CONNACK.
    socket->readAll();
    if (socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // CONNACK: no session present, accepted. Then a QoS 0 PUBLISH whose remaining length of one
    // bytes cannot hold the five-byte topic its first two bytes announce.
    socket->write(QByteArray::fromHex("20020000"));
    socket->write(QByteArray::fromHex("3003000561"));
    socket->flush();
}
