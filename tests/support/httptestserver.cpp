#include "httptestserver.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

// A request head larger than this is not one our clients send; it is refused.
constexpr int maxHeadSize = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// True while the bytes so far can still be the start of "METHOD SP": upper-case letters, then a
// space. A TLS handshake or other binary data fails at its first byte.
bool canBeRequestLine(const QByteArray &head)
{
    for (int i = 0; i < head.size(); ++i) {
        const char c = head.at(i);
        if (c == ' ')
            return i > 0;
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

} // namespace

HttpTestServer::~HttpTestServer()
{
    stop();
}

bool HttpTestServer::start()
{
    if (m_server.isListening())
        return true;
    QObject::connect(
        &m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); },
        Qt::UniqueConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        qWarning().noquote() << "HttpTestServer: cannot listen on 127.0.0.1:"
                             << m_server.errorString();
        return false;
    }
    return true;
}

void HttpTestServer::stop()
{
    m_server.close();
    const QList<QTcpSocket *> sockets = m_open.keys();
    m_open.clear();
    m_stalled.clear();
    m_streams.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect();
        socket->abort();
        delete socket;
    }
}

quint16 HttpTestServer::port() const
{
    return m_server.serverPort();
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void HttpTestServer::setRoute(const QString &path, const Route &route)
{
    m_routes.insert(path, route);
}

void HttpTestServer::setAction(const QString &path, Action action)
{
    Route route;
    route.action = action;
    setRoute(path, route);
}

void HttpTestServer::respond(const QString &path, int status, const QByteArray &body,
                             const Headers &headers)
{
    Route route;
    route.status = status;
    route.body = body;
    route.headers = headers;
    setRoute(path, route);
}

void HttpTestServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_open.insert(socket, QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { readRequest(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [this, socket] { forget(socket); });
        // Bytes may have arrived with the connection.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void HttpTestServer::readRequest(QTcpSocket *socket)
{
    auto it = m_open.find(socket);
    if (it == m_open.end())
        return;
    QByteArray &head = it.value();
    head.append(socket->readAll());

    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (!canBeRequestLine(head) || head.size() > maxHeadSize) {
            Route bad;
            bad.status = 400;
            bad.body = "bad request";
            answer(socket, bad);
        }
        return;
    }

    // "GET /path?query HTTP/1.1": the route is found by the path alone.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    const int query = target.indexOf('?');
    const QString path = QString::fromUtf8(query < 0 ? target : target.left(query));
    ++m_requests;
    ++m_requestsByPath[path];
    // Whatever follows the head (a pipelined request, a body) is not read: each connection
    // carries one request.
    socket->disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);

    const auto route = m_routes.constFind(path);
    if (route != m_routes.constEnd()) {
        answer(socket, route.value());
    } else {
        Route missing;
        missing.status = 404;
        missing.body = "not found";
        answer(socket, missing);
    }
}

void HttpTestServer::answer(QTcpSocket *socket, const Route &route)
{
    socket->disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    switch (route.action) {
    case Action::Stall:
        m_stalled.insert(socket, route);
        return;
    case Action::Reset:
        reset(socket);
        return;
    case Action::Respond:
    case Action::Stream:
        break;
    }

    QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) + ' '
        + reasonPhrase(route.status) + "\r\n";
    bool hasLength = false;
    for (const auto &header : route.headers) {
        hasLength = hasLength || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        reply += header.first + ": " + header.second + "\r\n";
    }
    const qint64 length = route.action == Action::Stream ? route.streamLength : route.body.size();
    if (!hasLength)
        reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    socket->write(reply);
    if (route.action == Action::Stream && !route.body.isEmpty()) {
        m_streams.insert(socket, qMakePair(route, route.streamLength));
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket] { streamMore(socket); });
        streamMore(socket);
        return;
    }
    if (route.action == Action::Respond)
        socket->write(route.body);
    // Closes once everything written has left.
    socket->disconnectFromHost();
}

void HttpTestServer::streamMore(QTcpSocket *socket)
{
    auto it = m_streams.find(socket);
    if (it == m_streams.end())
        return;
    // About a megabyte queued at a time keeps the socket busy without holding the whole body.
    constexpr qint64 queued = 1 << 20;
    const QByteArray &pattern = it->first.body;
    qint64 &left = it->second;
    while (left > 0 && socket->bytesToWrite() < queued) {
        const qint64 offset = (it->first.streamLength - left) % pattern.size();
        const qint64 n = qMin(left, qint64(pattern.size()) - offset);
        socket->write(pattern.constData() + offset, n);
        left -= n;
    }
    if (left == 0) {
        m_streams.erase(it);
        socket->disconnectFromHost();
    }
}

void HttpTestServer::reset(QTcpSocket *socket)
{
    // A zero linger time makes close() send RST instead of FIN.
    const linger immediate { 1, 0 };
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                 sizeof immediate);
    forget(socket);
}

void HttpTestServer::dropStalled()
{
    const QList<QTcpSocket *> sockets = m_stalled.keys();
    for (QTcpSocket *socket : sockets)
        reset(socket);
}

void HttpTestServer::forget(QTcpSocket *socket)
{
    m_stalled.remove(socket);
    m_streams.remove(socket);
    if (m_open.remove(socket) == 0)
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}
