#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QTcpSocket;

// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a free port; plain, or TLS with a
// certificate the test supplies.
//
// Each request (with a body of Content-Length bytes) is answered by its path (the target without
// its query) from a table of routes, whatever its method; unknown paths get 404. A HEAD request
// gets the head of the answer only. Every answer closes its connection. A route can also reset
// the connection (TCP RST) or stall it (read the request, never answer), and answer conditional
// requests with 304. For clients that must protect themselves, a route can also send a body that
// never ends, a head that never ends, or part of an answer and then nothing. Counters and the list
// of requests tell a test what reached the server. Runs on the thread that made it, driven by its
// event loop.
class HttpTestServer
{
public:
    enum class Action {
        Respond, // status line, headers, body, then close
        Reset, // abort the connection with a TCP reset once the request is read
        Stall, // keep the connection open and never answer
        Stream, // status line and headers, then streamLength bytes of body repeated, then close
        // status line and headers, then body repeated in chunks (Transfer-Encoding: chunked):
        // streamLength bytes and the last chunk, or without end when streamLength is negative
        Chunked,
        // the status line and headers, then body repeated without end: a head that never ends
        EndlessHead,
        // status line and headers (Content-Length: streamLength), then body, which should be
        // shorter, then nothing more while the connection stays open
        StallAfterPart,
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Route
    {
        Action action = Action::Respond;
        int status = 200;
        // Sent as given; Content-Length (unless given here) and "Connection: close" are added.
        Headers headers;
        QByteArray body;
        // Stream, Chunked: the body's length; body is repeated (and cut) to fill it, written as
        // the connection drains, so a body of any size costs the server only one copy of body.
        // StallAfterPart: the length announced.
        qint64 streamLength = 0;
        // Validators: sent with the answer (ETag, Last-Modified) when set, and a request whose
        // If-None-Match holds etag, or whose If-Modified-Since is lastModified, gets a 304
        // without a body instead.
        QByteArray etag;
        QByteArray lastModified;
    };

    // A request as it reached the server.
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QString path;
        Headers headers;
        QByteArray body;
        // Milliseconds since start() when the request was complete.
        qint64 atMs = 0;
        // The value of the first field of that name (in any case); empty when there is none.
        QByteArray header(const QByteArray &name) const;
    };

    HttpTestServer() = default;
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    bool start();
    // TLS on every connection, with the certificate and key of these PEM files.
    bool startTls(const QString &certificateFile, const QString &keyFile);
    void stop();
    quint16 port() const;
    // http://127.0.0.1:<port><pathAndQuery>, https: with TLS
    QUrl url(const QString &pathAndQuery) const;

    void setRoute(const QString &path, const Route &route);
    // A route that only takes an action on the connection (Reset, Stall).
    void setAction(const QString &path, Action action);
    void respond(const QString &path, int status, const QByteArray &body,
                 const Headers &headers = {});

    // Complete requests received, for one path or for all.
    int requestCount(const QString &path) const { return m_requestsByPath.value(path); }
    int requestCount() const { return m_requests; }
    // The requests themselves, in the order they were complete; for one path or for all.
    QList<Request> requests(const QString &path) const;
    const QList<Request> &requests() const { return m_received; }
    // Bytes of Stream bodies written to connections so far.
    qint64 streamedBytes() const { return m_streamed; }
    // Connections accepted so far, and those the client has not closed yet.
    int connectionCount() const { return m_connections; }
    int openConnectionCount() const { return m_open.size(); }

    // A gzip stream (RFC 1952) that inflates to length bytes of pattern repeated: with
    // "Content-Encoding: gzip" a body many times larger on the client than on the wire.
    static QByteArray gzip(const QByteArray &pattern, qint64 length);

    // Resets every connection the server is stalling; it keeps listening.
    void dropStalled();
    // Answers every connection the server is stalling with route.
    void answerStalled(const Route &route);

private:
    bool listen();
    void accept();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Route &route, const Request &request);
    void forget(QTcpSocket *socket);
    void streamMore(QTcpSocket *socket);
    void reset(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QElapsedTimer m_clock;
    QHash<QString, Route> m_routes;
    // Bytes of a request head still being received, per open connection.
    QHash<QTcpSocket *, QByteArray> m_open;
    QHash<QTcpSocket *, Route> m_stalled;
    // Stream, Chunked and EndlessHead answers in progress: the route and how much of its body is
    // still to be written (negative: no end).
    struct Streaming
    {
        Route route;
        qint64 left = 0;
        qint64 written = 0;
    };
    QHash<QTcpSocket *, Streaming> m_streams;
    QHash<QString, int> m_requestsByPath;
    QList<Request> m_received;
    qint64 m_streamed = 0;
    int m_requests = 0;
    int m_connections = 0;
};
