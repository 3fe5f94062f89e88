#pragma once

#include <QByteArray>
#include <QString>

// How views show a value in one line: the value's text form (valuetext.h), byte arrays in hex as a
// person edits them, and what has no text form (NaN, a wrong width) still said.
namespace ValueDisplay {

QString text(int typeCode, const QByteArray &bytes);

} // namespace ValueDisplay
