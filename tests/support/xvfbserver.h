#pragma once

#include <QString>

#include "childprocess.h"

// A private X server (Xvfb) on a free display number, for one test program.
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
