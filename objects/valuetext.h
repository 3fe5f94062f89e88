#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The text form of values, in one place: what setups store and remote hosts exchange.
//
//   bool        "true" / "false"
//   int         decimal, optional leading '-', within the 32-bit range
//   float       the shortest decimal text that reads back to the same binary value
//   double      likewise, for 64 bits
//   QString     the text itself
//   QByteArray  base64
//
// Reading is strict: no spaces, no '+', no other spellings ("TRUE", "1.0" for an int), nothing out
// of range, and neither NaN nor infinities, which have no text form. A refusal says why.
namespace ValueText {

QString ofBool(bool value);
QString ofInt(qint32 value);
// NaN and infinities have no text form: ok (when given) is set false and the result is empty.
QString ofFloat(float value, bool *ok = nullptr);
QString ofDouble(double value, bool *ok = nullptr);

bool parseBool(QStringView text, bool *value, QString *why = nullptr);
bool parseInt(QStringView text, qint32 *value, QString *why = nullptr);
bool parseFloat(QStringView text, float *value, QString *why = nullptr);
bool parseDouble(QStringView text, double *value, QString *why = nullptr);
bool parseBase64(QStringView text, QByteArray *value, QString *why = nullptr);

// Bytes as pairs of hex digits, "01 ff 7a": the form a person edits raw bytes in, and the form
// older setups kept values in. Spaces between pairs are optional when reading, none may stand
// inside a pair.
QString ofHex(const QByteArray &bytes);
bool parseHex(QStringView text, QByteArray *value, QString *why = nullptr);

// The text of host bytes of a type (valueencoding.h); false, and why, when they have none: a
// wrong width, NaN or an infinity, an unknown type.
bool toText(int typeCode, const QByteArray &bytes, QString *text, QString *why = nullptr);
// The host bytes of a text; false, and why, when the text is not the type's text form.
bool fromText(int typeCode, QStringView text, QByteArray *bytes, QString *why = nullptr);

} // namespace ValueText
