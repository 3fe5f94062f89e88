#pragma once

#include <QSet>
#include <QString>

// Ids of the Homie convention (device, node, property): only a-z, 0-9 and '-', neither first nor
// last a '-'.
namespace HomieId {

// The id a name gives: lower case, every other character than a-z and 0-9 a '-', runs of '-'
// made one, '-' at either end removed ("Tone 1" -> "tone-1", "input_x" -> "input-x"). Characters
// outside ASCII count as others ("Töne" -> "t-ne"). An empty result is fallback.
QString of(const QString &name, const QString &fallback);

// id itself when it is not in used, else the first of id-2, id-3, ... that is not.
QString unique(const QString &id, const QSet<QString> &used);

// Whether text is a valid id.
bool isValid(const QString &text);

} // namespace HomieId
