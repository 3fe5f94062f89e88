#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a free port.
//
// Each request is answered by its path (the target without its query) from a table of routes;
// unknown paths get 404. Every answer closes its connection. A route can also reset the
// connection (TCP RST) or stall it (read the request, never answer). Counters tell a test what
// reached the server. Runs on the thread that made it, driven by its event loop.
class HttpTestServer
{
public:
    enum class Action {
        Respond, // status line, headers, body, then close
        Reset, // abort the connection with a TCP reset once the request is read
        Stall, // keep the connection open and never answer
        Stream, // status line and headers, then streamLength bytes of body repeated, then close
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Route
    {
        Action action = Action::Respond;
        int status = 200;
        // Sent as given; Content-Length (unless given here) and "Connection: close" are added.
        Headers headers;
        QByteArray body;
        // Stream: the body's length; body is repeated (and cut) to fill it, written as the
        // connection drains, so a body of any size costs the server only one copy of body.
        qint64 streamLength = 0;
    };

    HttpTestServer() = default;
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    bool start();
    void stop();
    quint16 port() const;
    // http://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString &pathAndQuery) const;

    void setRoute(const QString &path, const Route &route);
    // A route that only takes an action on the connection (Reset, Stall).
    void setAction(const QString &path, Action action);
    void respond(const QString &path, int status, const QByteArray &body,
                 const Headers &headers = {});

    // Complete request heads received, for one path or for all.
    int requestCount(const QString &path) const { return m_requestsByPath.value(path); }
    int requestCount() const { return m_requests; }
    // Connections accepted so far, and those the client has not closed yet.
    int connectionCount() const { return m_connections; }
    int openConnectionCount() const { return m_open.size(); }

    // Resets every connection the server is stalling; it keeps listening.
    void dropStalled();

private:
    void accept();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Route &route);
    void forget(QTcpSocket *socket);
    void streamMore(QTcpSocket *socket);
    void reset(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    // Bytes of a request head still being received, per open connection.
    QHash<QTcpSocket *, QByteArray> m_open;
    QHash<QTcpSocket *, Route> m_stalled;
    // Stream answers in progress: the route and how much of its body is still to be written.
    QHash<QTcpSocket *, QPair<Route, qint64>> m_streams;
    QHash<QString, int> m_requestsByPath;
    int m_requests = 0;
    int m_connections = 0;
};
