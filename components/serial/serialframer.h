#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Cuts the byte stream of a serial line into frames.
//
//   Raw     each arrival is a frame, as it comes
//   Line    a frame ends at the delimiter; the delimiter and a "\r" before it are removed
//   Length  frames of frameLength bytes
//   Idle    a frame ends when the line has been quiet for a while: the owner keeps the time and
//           calls flush()
//
// A frame longer than maxFrame is delivered in pieces of maxFrame bytes (the frame is "cut"), so
// that what is held stays bounded whatever the device sends; each cut frame is counted once. No
// byte is ever dropped: every byte fed ends up in exactly one delivered frame, or is still
// pending. Except in Raw, the frames are the same however the stream was split into arrivals.
class SerialFramer
{
public:
    enum class Mode { Raw, Line, Length, Idle };

    struct Settings
    {
        Mode mode = Mode::Line;
        QByteArray delimiter = QByteArrayLiteral("\n");
        int frameLength = 16;
        int maxFrame = 65536;
    };

    struct Frame
    {
        QByteArray bytes;
        // False where the frame does not end a message of the device: a raw arrival, or a
        // piece of a cut frame. Text decoding carries a character split there over to the next.
        bool complete = true;
    };

    SerialFramer();

    // Takes new settings; a delimiter that is empty, a length or bound below 1, become "\n" and 1.
    // What is pending stays and is framed by the new settings: flush() first to end it.
    void setSettings(const Settings &settings);
    const Settings &settings() const { return m_settings; }

    // Appends to out the frames that the bytes complete.
    void feed(const char *data, int size, QVector<Frame> &out);
    // Ends the frame being gathered (the line was quiet, or is being closed); false when nothing
    // is pending.
    bool flush(Frame *out);

    int pendingSize() const { return m_pending.size(); }
    // Frames delivered cut since construction.
    quint64 cutFrames() const { return m_cutFrames; }

private:
    void feedLine(QVector<Frame> &out);
    void feedLength(QVector<Frame> &out);
    void feedIdle(QVector<Frame> &out);
    // Delivers [start, end) of the pending bytes as the end of a frame: in pieces when it is too
    // long.
    void deliverEnd(int start, int end, QVector<Frame> &out);
    void deliverCut(int start, QVector<Frame> &out);

    Settings m_settings;
    QByteArray m_pending;
    // Line: where the search for the delimiter goes on (the bytes before hold none).
    int m_searchFrom = 0;
    // Length: bytes of the current frame delivered already as cut pieces.
    qint64 m_frameDone = 0;
    // The current frame has been cut already (it is counted once).
    bool m_cutting = false;
    quint64 m_cutFrames = 0;
};

Q_DECLARE_TYPEINFO(SerialFramer::Frame, Q_MOVABLE_TYPE);

// The bytes of a delimiter setting: UTF-8, with the escapes \n, \r, \t, \0, \\ and \xHH; a
// backslash before anything else stands for itself.
QByteArray delimiterBytes(const QString &text);
