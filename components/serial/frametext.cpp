#include "frametext.h"

QString FrameText::decode(const QByteArray &bytes, bool complete)
{
    if (m_held.isEmpty() && complete)
        return QString::fromUtf8(bytes);
    QByteArray all = m_held + bytes;
    m_held.clear();
    if (!complete) {
        const int tail = unfinishedTail(all);
        m_held = all.right(tail);
        all.chop(tail);
    }
    return QString::fromUtf8(all);
}

int FrameText::unfinishedTail(const QByteArray &data)
{
    // A character is at most four bytes: its lead byte is among the last three, or it is finished.
    const int size = data.size();
    for (int i = size - 1; i >= 0 && i >= size - 3; --i) {
        const auto byte = uchar(data.at(i));
        if ((byte & 0xc0) == 0x80)
            continue;
        // Only bytes that can lead a character of two, three or four bytes are held back; an
        // invalid lead is replaced at once.
        if (byte < 0xc2 || byte > 0xf4)
            return 0;
        const int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        const int present = size - i;
        return present < length ? present : 0;
    }
    return 0;
}
