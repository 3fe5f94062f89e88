#pragma once

#include <QString>

// What a window manager would do to a window of another client, over its own X connection.
namespace XClient {

// Asks the window to close (WM_PROTOCOLS / WM_DELETE_WINDOW client message); false when the
// display cannot be opened.
bool sendCloseRequest(const QString &display, unsigned long window);

} // namespace XClient
