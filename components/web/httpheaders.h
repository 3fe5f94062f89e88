#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// HTTP header fields as a person writes them and as a flow reads them: JSON objects whose member
// names are the field names and whose members are the values as text.
namespace HttpHeaders {

using List = QList<QPair<QByteArray, QByteArray>>;

// Reads request headers: a JSON object such as {"Accept": "application/json", "X-Count": 3}.
// Strings are sent as UTF-8; numbers and true/false as their JSON text. Empty or blank text is
// no headers. Refused, with the reason in *problem: text that is not a JSON object, a member that
// is an object, array or null, a name that is not an HTTP token, a value with a line break or a
// zero byte (either would let a value forge further fields), and Content-Length and
// Transfer-Encoding, which the request's own body decides.
bool parseRequestHeaders(const QString &json, List *headers, QString *problem);

// Reply headers as compact JSON text, one member per field name in the order the names came. A
// name that comes more than once (in any case) is one member, its values joined by ", ", under
// the spelling that came first. Values are taken as UTF-8 when they are valid UTF-8, else as
// ISO-8859-1.
QString toJson(const List &headers);

// Whether a field of that name (in any case) is in the list.
bool contains(const List &headers, const QByteArray &name);

// The list without the fields of that name (in any case).
List without(const List &headers, const QByteArray &name);

} // namespace HttpHeaders
