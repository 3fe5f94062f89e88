#pragma once

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;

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

} // namespace HttpLimits
