#include "httptestserver.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>
#include <zlib.h>

namespace {

// A request head or body larger than this is not one our clients send; it is refused.
constexpr int maxHeadSize = 64 * 1024;
constexpr qint64 maxBodySize = 16 * 1024 * 1024;

// Encrypts every connection it accepts with its configuration.
class TlsServer : public QTcpServer
{
public:
    QSslConfiguration configuration;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(configuration);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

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
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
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
    if (m_server && m_server->isListening())
        return true;
    m_server = std::make_unique<QTcpServer>();
    m_tls = false;
    return listen();
}

bool HttpTestServer::startTls(const QString &certificateFile, const QString &keyFile)
{
    if (m_server && m_server->isListening())
        return m_tls;
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "HttpTestServer: cannot read" << certificateFile << "or" << keyFile;
        return false;
    }
    auto server = std::make_unique<TlsServer>();
    server->configuration = QSslConfiguration::defaultConfiguration();
    server->configuration.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
    server->configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    server->configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (server->configuration.localCertificate().isNull()
        || server->configuration.privateKey().isNull()) {
        qWarning().noquote() << "HttpTestServer: no certificate or key in" << certificateFile
                             << keyFile;
        return false;
    }
    m_server = std::move(server);
    m_tls = true;
    return listen();
}

bool HttpTestServer::listen()
{
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(),
                     [this] { accept(); });
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        qWarning().noquote() << "HttpTestServer: cannot listen on 127.0.0.1:"
                             << m_server->errorString();
        return false;
    }
    m_clock.start();
    return true;
}

void HttpTestServer::stop()
{
    if (m_server)
        m_server->close();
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
    return m_server ? m_server->serverPort() : 0;
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(pathAndQuery));
}

QList<HttpTestServer::Request> HttpTestServer::requests(const QString &path) const
{
    QList<Request> out;
    for (const Request &request : m_received) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

QByteArray HttpTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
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
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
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
    QByteArray &data = it.value();
    data.append(socket->readAll());

    const int end = data.indexOf("\r\n\r\n");
    if (end < 0) {
        if (!canBeRequestLine(data) || data.size() > maxHeadSize) {
            Route bad;
            bad.status = 400;
            bad.body = "bad request";
            answer(socket, bad, Request());
        }
        return;
    }

    // "GET /path?query HTTP/1.1", then one field per line.
    Request request;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.append(
                qMakePair(lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()));
    }
    bool ok = true;
    const QByteArray lengthField = request.header("Content-Length");
    const qint64 length = lengthField.isEmpty() ? 0 : lengthField.toLongLong(&ok);
    if (!ok || length < 0 || length > maxBodySize) {
        Route bad;
        bad.status = 413;
        bad.body = "request body refused";
        answer(socket, bad, Request());
        return;
    }
    // The body follows the head; the request is complete with its last byte.
    if (data.size() < end + 4 + length)
        return;
    request.body = data.mid(end + 4, int(length));

    const int query = request.target.indexOf('?');
    request.path = QString::fromUtf8(query < 0 ? request.target : request.target.left(query));
    request.atMs = m_clock.elapsed();
    ++m_requests;
    ++m_requestsByPath[request.path];
    m_received.append(request);
    // Whatever follows the request (a pipelined one) is not read: each connection carries one
    // request.
    socket->disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);

    const auto route = m_routes.constFind(request.path);
    if (route != m_routes.constEnd()) {
        answer(socket, route.value(), request);
    } else {
        Route missing;
        missing.status = 404;
        missing.body = "not found";
        answer(socket, missing, request);
    }
}

void HttpTestServer::answer(QTcpSocket *socket, const Route &route, const Request &request)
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
    case Action::Chunked:
    case Action::EndlessHead:
    case Action::StallAfterPart:
        break;
    }

    Headers fields = route.headers;
    if (!route.etag.isEmpty())
        fields.append(qMakePair(QByteArray("ETag"), route.etag));
    if (!route.lastModified.isEmpty())
        fields.append(qMakePair(QByteArray("Last-Modified"), route.lastModified));
    const QByteArray ifNoneMatch = request.header("If-None-Match");
    const bool unchanged = (!route.etag.isEmpty() && !ifNoneMatch.isEmpty()
                            && (ifNoneMatch == "*" || ifNoneMatch.split(',').contains(route.etag)))
        || (!route.lastModified.isEmpty()
            && request.header("If-Modified-Since") == route.lastModified);
    const bool withBody = !unchanged && request.method != "HEAD";
    const int status = unchanged ? 304 : route.status;

    QByteArray reply
        = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    bool hasLength = false;
    for (const auto &header : qAsConst(fields)) {
        hasLength = hasLength || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        reply += header.first + ": " + header.second + "\r\n";
    }
    const bool endless = route.action == Action::EndlessHead;
    const bool chunked = route.action == Action::Chunked;
    const qint64 length = route.action == Action::Respond ? route.body.size() : route.streamLength;
    if (chunked)
        reply += "Transfer-Encoding: chunked\r\n";
    else if (!hasLength && !unchanged && !endless)
        reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (!endless)
        reply += "Connection: close\r\n\r\n";
    socket->write(reply);
    const bool streams = route.action == Action::Stream || chunked || endless;
    if ((withBody || endless) && streams && !route.body.isEmpty()) {
        Streaming streaming;
        streaming.route = route;
        streaming.left = endless ? -1 : route.streamLength;
        m_streams.insert(socket, streaming);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket] { streamMore(socket); });
        streamMore(socket);
        return;
    }
    if (withBody && (route.action == Action::Respond || route.action == Action::StallAfterPart))
        socket->write(route.body);
    if (route.action == Action::StallAfterPart) {
        m_stalled.insert(socket, route);
        return;
    }
    if (chunked)
        socket->write("0\r\n\r\n");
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
    const QByteArray &pattern = it->route.body;
    const bool chunked = it->route.action == Action::Chunked;
    while (it->left != 0 && socket->bytesToWrite() < queued) {
        const qint64 offset = it->written % pattern.size();
        qint64 n = qint64(pattern.size()) - offset;
        if (it->left > 0)
            n = qMin(it->left, n);
        if (chunked)
            socket->write(QByteArray::number(n, 16) + "\r\n");
        socket->write(pattern.constData() + offset, n);
        if (chunked)
            socket->write("\r\n");
        if (it->left > 0)
            it->left -= n;
        it->written += n;
        m_streamed += n;
    }
    if (it->left == 0) {
        m_streams.erase(it);
        if (chunked)
            socket->write("0\r\n\r\n");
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

QByteArray HttpTestServer::gzip(const QByteArray &pattern, qint64 length)
{
    QByteArray out;
    if (pattern.isEmpty())
        return out;
    z_stream stream {};
    // 16 over the window bits asks zlib for the gzip wrapper instead of its own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return out;
    // The input is fed a megabyte of pattern at a time; the output grows as zlib fills it.
    QByteArray block = pattern.repeated(qMax(1, (1 << 20) / pattern.size()));
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 left = length;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = qMin<qint64>(left, block.size());
        stream.next_in = reinterpret_cast<Bytef *>(block.data());
        stream.avail_in = uInt(n);
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

void HttpTestServer::dropStalled()
{
    const QList<QTcpSocket *> sockets = m_stalled.keys();
    for (QTcpSocket *socket : sockets)
        reset(socket);
}

void HttpTestServer::answerStalled(const Route &route)
{
    const QList<QTcpSocket *> sockets = m_stalled.keys();
    m_stalled.clear();
    for (QTcpSocket *socket : sockets)
        answer(socket, route, Request());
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
