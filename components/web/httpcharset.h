#pragma once

#include <QByteArray>
#include <QString>

// How the body of an HTTP reply becomes text: by a byte order mark at its start, else by the
// charset named in its Content-Type, else as UTF-8. Bytes that are invalid in the charset become
// U+FFFD; nothing is dropped.
namespace HttpCharset {

// The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1"), lower case and
// without quotes; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType);

// The body as text. problem (when given) is set when the Content-Type names a charset this
// program does not know; the body is then decoded as UTF-8.
QString decode(const QByteArray &body, const QByteArray &contentType, QString *problem = nullptr);

} // namespace HttpCharset
