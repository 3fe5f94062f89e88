#pragma once

#include <QString>

// The short lower-case names of Qt keys that the keyboard components publish and take in
// filters: the Qt::Key name without "Key_" (a, f1, space, up, shift).
namespace KeyNames {

// The name of a Qt::Key value; empty when it has none.
QString name(int key);

// True when `name` (lower case) names a key.
bool isName(const QString &name);

} // namespace KeyNames
