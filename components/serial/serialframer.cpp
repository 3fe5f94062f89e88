#include "serialframer.h"

#include <cstring>

namespace {

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The first place at or after from where delimiter begins in bytes, or -1. The library's search
// compares byte by byte; memchr() finds the delimiter's first byte several times as fast.
int find(const QByteArray &bytes, const QByteArray &delimiter, int from)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const int size = delimiter.size();
    const char first = delimiter.at(0);
    for (const char *at = begin + from; end - at >= size; ++at) {
        at = static_cast<const char *>(std::memchr(at, first, size_t(end - at)));
        if (!at || end - at < size)
            return -1;
        if (size == 1 || std::memcmp(at + 1, delimiter.constData() + 1, size_t(size - 1)) == 0)
            return int(at - begin);
    }
    return -1;
}

} // namespace

SerialFramer::SerialFramer()
{
    // A reserved buffer keeps its memory when it runs empty, as it does after most arrivals.
    m_pending.reserve(4096);
}

void SerialFramer::setSettings(const Settings &settings)
{
    m_settings = settings;
    if (m_settings.delimiter.isEmpty())
        m_settings.delimiter = QByteArrayLiteral("\n");
    m_settings.frameLength = qMax(1, m_settings.frameLength);
    m_settings.maxFrame = qMax(1, m_settings.maxFrame);
    // The pending bytes are searched again from the start under the new delimiter.
    m_searchFrom = 0;
}

void SerialFramer::feed(const char *data, int size, QVector<Frame> &out)
{
    if (size <= 0)
        return;
    if (m_settings.mode == Mode::Raw) {
        const int maxFrame = m_settings.maxFrame;
        if (size > maxFrame)
            ++m_cutFrames;
        for (int at = 0; at < size; at += maxFrame)
            out.append({ QByteArray(data + at, qMin(maxFrame, size - at)), false });
        return;
    }
    m_pending.append(data, size);
    switch (m_settings.mode) {
    case Mode::Line:
        feedLine(out);
        break;
    case Mode::Length:
        feedLength(out);
        break;
    case Mode::Idle:
    case Mode::Raw:
        feedIdle(out);
        break;
    }
}

bool SerialFramer::flush(Frame *out)
{
    const bool any = !m_pending.isEmpty();
    if (any)
        *out = { m_pending, true };
    m_pending.truncate(0);
    m_searchFrom = 0;
    m_frameDone = 0;
    m_cutting = false;
    return any;
}

void SerialFramer::feedLine(QVector<Frame> &out)
{
    const QByteArray &delimiter = m_settings.delimiter;
    const int delimiterSize = delimiter.size();
    int start = 0;
    int from = m_searchFrom;
    for (;;) {
        const int at = find(m_pending, delimiter, from);
        if (at < 0)
            break;
        int end = at;
        if (end > start && m_pending.at(end - 1) == '\r')
            --end;
        deliverEnd(start, end, out);
        start = at + delimiterSize;
        from = start;
    }
    // Of the bytes after the last delimiter, all but a beginning delimiter and a "\r" before it
    // belong to the frame whatever comes next: once those are more than maxFrame, a piece of
    // the frame can go. Cutting only then keeps the pieces the same however the bytes arrive.
    const int maxFrame = m_settings.maxFrame;
    while (m_pending.size() - start - delimiterSize > maxFrame) {
        deliverCut(start, out);
        start += maxFrame;
    }
    m_pending.remove(0, start);
    m_searchFrom = qMax(0, m_pending.size() - (delimiterSize - 1));
}

void SerialFramer::feedLength(QVector<Frame> &out)
{
    const int maxFrame = m_settings.maxFrame;
    int start = 0;
    for (;;) {
        const qint64 available = m_pending.size() - start;
        const qint64 left = m_settings.frameLength - m_frameDone;
        if (left <= maxFrame) {
            if (available < left)
                break;
            out.append({ m_pending.mid(start, int(left)), true });
            start += int(left);
            m_frameDone = 0;
            m_cutting = false;
        } else {
            if (available < maxFrame)
                break;
            deliverCut(start, out);
            start += maxFrame;
            m_frameDone += maxFrame;
        }
    }
    m_pending.remove(0, start);
}

void SerialFramer::feedIdle(QVector<Frame> &out)
{
    // A frame of exactly maxFrame bytes may still end with the quiet that follows it.
    const int maxFrame = m_settings.maxFrame;
    int start = 0;
    while (m_pending.size() - start > maxFrame) {
        deliverCut(start, out);
        start += maxFrame;
    }
    m_pending.remove(0, start);
}

void SerialFramer::deliverEnd(int start, int end, QVector<Frame> &out)
{
    const int maxFrame = m_settings.maxFrame;
    while (end - start > maxFrame) {
        deliverCut(start, out);
        start += maxFrame;
    }
    out.append({ m_pending.mid(start, end - start), true });
    m_cutting = false;
}

void SerialFramer::deliverCut(int start, QVector<Frame> &out)
{
    if (!m_cutting) {
        m_cutting = true;
        ++m_cutFrames;
    }
    out.append({ m_pending.mid(start, m_settings.maxFrame), false });
}

QByteArray delimiterBytes(const QString &text)
{
    QByteArray bytes;
    QString literal;
    const auto takeLiteral = [&] {
        bytes += literal.toUtf8();
        literal.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            literal += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        char escaped = 0;
        bool known = true;
        switch (next.unicode()) {
        case 'n':
            escaped = '\n';
            break;
        case 'r':
            escaped = '\r';
            break;
        case 't':
            escaped = '\t';
            break;
        case '0':
            escaped = '\0';
            break;
        case '\\':
            escaped = '\\';
            break;
        case 'x': {
            const QString digits = text.mid(i + 2, 2);
            known = digits.size() == 2 && isHexDigit(digits.at(0)) && isHexDigit(digits.at(1));
            if (known) {
                escaped = char(digits.toInt(nullptr, 16));
                i += 2;
            }
            break;
        }
        default:
            known = false;
        }
        if (!known) {
            literal += c;
            continue;
        }
        takeLiteral();
        bytes += escaped;
        ++i;
    }
    takeLiteral();
    return bytes;
}
