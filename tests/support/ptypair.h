#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "childprocess.h"

struct termios;

// Two linked pseudo terminals made by socat, reached through links in a private folder: what is
// written to one end arrives byte for byte at the other. A component under test opens the near
// end; the test reads (and writes) the far end.
//
// stop() ends socat as a pulled cable would; restart() brings a new pair up at the same paths.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    // A new folder, socat, and both links present; false when socat cannot start.
    bool start();
    // Ends socat (the near end's device goes away); the paths stay reserved for restart().
    void stop();
    // socat again at the same two paths.
    bool restart();
    bool isRunning();

    QString nearPath() const;
    QString farPath() const;
    // The device behind the near link, as of the last start.
    QString nearDevice() const { return m_nearDevice; }
    // Whether this process holds the near device open (other than through calls of this class).
    bool nearOpenHere() const;
    // The line settings of the near end's device (what a program that opened it has set).
    bool nearSettings(struct termios *settings) const;

    // What arrives at the far end until count bytes came or timeoutMs passed; Qt events are
    // processed meanwhile, so buffered writes of the code under test go out.
    QByteArray readFar(int count, int timeoutMs = 5000);
    // Writes all of bytes into the far end (towards the near end) within timeoutMs, processing
    // Qt events meanwhile; the number of bytes written.
    qint64 writeFar(const QByteArray &bytes, int timeoutMs = 20000);

private:
    bool startSocat();

    std::unique_ptr<QTemporaryDir> m_dir;
    ChildProcess m_socat;
    QString m_nearDevice;
    int m_farFd = -1;
};
