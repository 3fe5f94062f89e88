#pragma once

#include <QByteArray>
#include <QString>

class ObjectBase;

// How a value object looks in the Homie convention: its datatype and format, and its value as a
// message payload. Values travel as host bytes (valueencoding.h); payloads are their text form
// (valuetext.h):
//
//   bool            boolean   "true" / "false"
//   int             integer   decimal; format "min:max" when both bounds are present
//   int, choices    enum      the choice's name; format the names, comma-separated
//   float, double   float     the shortest text that reads back to the same value; "min:max"
//   QString         string    the UTF-8 text
//   QByteArray      string    base64
//
// An empty text goes as the single byte 0x00 (an empty payload would delete a retained message),
// and 0x00 alone reads as the empty text. NaN and infinities have no payload. Reading is strict:
// what the text form refuses, invalid UTF-8, a value outside the format or a name that is no
// choice writes nothing.
namespace HomieValue {

// "boolean", "integer", "float", "string" or "enum"; empty for a type without a text form.
QString datatype(const ObjectBase &object);
// "min:max" (either side empty when that bound has no text form), the choices, or empty.
QString format(ObjectBase &object);

bool toPayload(const ObjectBase &object, const QByteArray &bytes, QByteArray *payload,
               QString *why = nullptr);
bool fromPayload(ObjectBase &object, const QByteArray &payload, QByteArray *bytes,
                 QString *why = nullptr);

// The text of a meta-value of the object in the same form as its payload (an enum's Default is
// a choice name); false when it is not present or has no text form.
bool metaText(ObjectBase &object, int code, QString *text);

} // namespace HomieValue
