#pragma once

#include <QString>

// True when a Unix stream socket at path accepts a connection now.
bool unixSocketAccepts(const QString &path);
