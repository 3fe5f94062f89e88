#pragma once

#include <QString>

#include "childprocess.h"

// A private X server (Xvfb) for one test program. The server picks a free display number itself
// and tells it through a pipe (-displayfd), so test programs started side by side never race for
// one. A test that brings a display back starts the new server on the number the old one had.
class XvfbServer
{
public:
    ~XvfbServer() { stop(); }
    // On the given display (":N"), or on a free one when it is empty.
    bool start(int width = 1280, int height = 1024, const QString &display = QString());
    void stop();
    // Ends the server at once (SIGKILL), as a server that crashes: its clients' connections
    // break. Its display name stays for a start() on the same number.
    void kill();
    // ":N"
    QString displayName() const { return m_display; }

private:
    ChildProcess m_process;
    QString m_display;
};
