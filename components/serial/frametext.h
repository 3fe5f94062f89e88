#pragma once

#include <QByteArray>
#include <QString>

// The text of received frames: UTF-8, with every invalid sequence replaced by U+FFFD rather than
// dropped. A frame that does not end a message (a raw arrival, a piece of a cut frame) may end
// inside a character; the unfinished bytes are held back and decoded with the next frame, so a
// character split across arrivals comes out whole.
class FrameText
{
public:
    QString decode(const QByteArray &bytes, bool complete);
    // Forgets held bytes (the line was closed).
    void reset() { m_held.clear(); }
    int heldSize() const { return m_held.size(); }

    // How many bytes at the end of data begin a UTF-8 character that they do not finish (0 to 3).
    static int unfinishedTail(const QByteArray &data);

private:
    QByteArray m_held;
};
