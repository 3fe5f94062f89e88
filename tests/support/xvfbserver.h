#pragma once

#include <QString>

#include "childprocess.h"

// A private X server (Xvfb) for one test program. The server picks a free display number itself
// and tells it through a pipe (-displayfd), so test programs started side by side never race for
// one.
class XvfbServer
{
public:
    ~XvfbServer() { stop(); }
    bool start(int width = 1280, int height = 1024);
    void stop();
    // ":N"
    QString displayName() const { return m_display; }

private:
    ChildProcess m_process;
    QString m_display;
};
