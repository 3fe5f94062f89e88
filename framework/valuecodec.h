#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Turns values a person edits into the bytes a host sends, and bytes back into text to show,
// by the value object's type code (bool, int, float, double, QString, QByteArray).
namespace ValueCodec {

QString typeName(int typeCode);
bool isNumeric(int typeCode);

// The host encoding of value for an object of typeCode; empty for an unknown type.
QByteArray encode(int typeCode, const QVariant &value);
// The value held in bytes; an invalid QVariant when bytes do not fit the type.
QVariant decode(int typeCode, const QByteArray &bytes);
// A short text for a view: numbers as numbers, texts as they are, byte arrays in hex.
QString display(int typeCode, const QByteArray &bytes);

// "01 ff 7a" <-> bytes; ok is false for anything that is not pairs of hex digits.
QString toHex(const QByteArray &bytes);
QByteArray fromHex(const QString &text, bool *ok);

} // namespace ValueCodec
