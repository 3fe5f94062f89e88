#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

// How much of a reply the web components keep and how long they wait for it, and the one way they
// read a body: as it arrives, never more than a limit.
namespace HttpLimits {

// The body an HttpRequest keeps by default ("maxBody"), and the most an HttpGetRequest keeps.
constexpr qint64 defaultBody = 10 * 1024 * 1024;
// The largest body kept whatever a setting says: decoded as text it must still fit a QString.
constexpr qint64 largestBody = 512 * 1024 * 1024;
// The wait for a complete answer an HttpRequest has by default ("timeout"), and the one an
// HttpGetRequest has.
constexpr int defaultTimeoutMs = 30000;
// What the network library holds of a reply before the component has read it. The components read
// on every arrival, so this only matters while they are busy elsewhere: then the library stops
// reading from the connection instead of buffering an arbitrarily long body.
constexpr qint64 readBufferBytes = 256 * 1024;

// Appends what reply has to body, so that body holds at most limit bytes; false when the body is
// longer than limit (body then holds its first limit bytes). A compressed body counts as the
// network library inflates it.
bool takeBody(QNetworkReply *reply, QByteArray *body, qint64 limit);

// Inflates a gzip or deflate body as it arrives, never more than a limit. The network library
// inflates on its own only what it asked for itself, and then all it has read at once, however
// large that becomes: a request that asks for compressed bodies with acceptCompressed() gets them
// as they are on the wire, and this inflates them.
class Inflater
{
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Asks for the encodings an Inflater undoes.
    static void acceptCompressed(QNetworkRequest *request);

    enum class Result { More, TooLarge, Broken };
    // Appends to body what reply has, inflated when its Content-Encoding is gzip or deflate, so
    // that body holds at most limit bytes.
    Result take(QNetworkReply *reply, QByteArray *body, qint64 limit);

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_started = false;
    bool m_plain = true;
    bool m_ended = false;
};

} // namespace HttpLimits
