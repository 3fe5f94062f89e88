#pragma once

#include <QString>
#include <QStringList>

#include "childprocess.h"

// A private X server (Xvfb) on a free display number, for one test program.
class XvfbServer
{
public:
    ~XvfbServer() { stop(); }
    // extraArguments go to Xvfb as they are (such as -extension RECORD to leave one out).
    bool start(int width = 1280, int height = 1024, const QStringList &extraArguments = {});
    void stop();
    // ":N"
    QString displayName() const { return m_display; }

private:
    ChildProcess m_process;
    QString m_display;
};
