#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

#include "childprocess.h"
#include "pcm.h"

// A private PulseAudio server with one null sink, on a socket in a temporary folder.
//
// start() points this process at it (PULSE_SERVER), so Qt Multimedia and GStreamer in the test
// use it: call it before the first audio object is made. The recorder reads the sink's monitor
// with low latency (without it the null sink plays in bursts) as 48000 Hz signed 16-bit, mono (both
// sides mixed) unless asked for both sides.
class PulseServer
{
public:
    static constexpr int recordRate = 48000;

    PulseServer();
    ~PulseServer();

    bool start(const QString &sinkName = QStringLiteral("vytest"));
    void stop();
    // Kills the server (SIGKILL, as a crash would) and starts a new one on the same socket and
    // sink; the recorder, if it ran, must be started again.
    bool restart();
    // Kills the server and its recorder as restart() does, and leaves it down until restart().
    void kill();
    bool isRunning();
    QString socketPath() const;
    QString sinkName() const { return m_sink; }

    // The sink renders ahead by the recorder's latency. A stream that starts (or changes its
    // queued samples) has the sink render again what it had rendered ahead, but what the recorder
    // took already stays as it was: up to latencyMs of a new tone's start is missing from the
    // recording, though a real device would play it.
    bool startRecorder(int latencyMs = 20, int channels = 1);
    void stopRecorder();
    // Everything recorded so far (the file grows while the recorder runs); of a stereo recording,
    // the side `channel` (0 left, 1 right).
    QVector<qint16> recordedSamples(int channel = 0) const;
    // Frame count recorded so far.
    int recordedCount() const;
    // The recording from sample `mark` on, as runs of sound.
    QVector<Pcm::Segment> soundSince(int mark) const;
    // Milliseconds recorded since sample `mark`.
    double msRecordedSince(int mark) const;

    // Runs pactl against this server; its standard output, or a null string on failure.
    QString pactl(const QStringList &arguments) const;

private:
    bool startServer();

    std::unique_ptr<QTemporaryDir> m_dir;
    ChildProcess m_server;
    ChildProcess m_recorder;
    QString m_sink;
    int m_channels = 1;
};
