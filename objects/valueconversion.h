#pragma once

#include <QByteArray>
#include <QString>

// How a value of one type becomes a value of another, in one place: what a wire delivers and
// what a remote host's text becomes. Values travel as host bytes (valueencoding.h).
//
//   from \ to   bool            int                float / double     QString       QByteArray
//   bool        as is           0 or 1             0 or 1             "true"/"false" "true"/"false"
//   int         non-zero        as is              nearest            text form      text form
//   float       non-zero        truncated toward   nearest (float <-> text form     text form
//   double        (NaN: none)     zero, clamped      double)
//                                 (NaN: none)
//   QString     strict parse of the text form (anything else: none)   as is         UTF-8
//   QByteArray  its UTF-8 text, parsed strictly                        UTF-8         as is
//
// Text forms are those of valuetext.h: NaN and infinities have none, so they convert to no text.
// A value that cannot be converted gives false and a reason; nothing is to be written then.
namespace ValueConversion {

// Converts the host bytes from (of type fromType) into the host bytes of toType, written into *to
// (whose capacity is reused: numbers convert without allocating once *to has room).
bool convert(int fromType, const QByteArray &from, int toType, QByteArray *to,
             QString *why = nullptr);

} // namespace ValueConversion
