#pragma once

#include <QByteArray>
#include <QString>

// What a QString value object keeps so that a value written and read again unchanged is neither
// decoded nor encoded a second time: the bytes the slot was last stored from, the text they gave,
// and that text's UTF-8 bytes once it has been read. Whether the slot still holds that text is
// told by sharing: the cache holds a reference, so any change to the slot detaches it.
//
// The results are exactly those of ValueEncoding::store and ValueEncoding::append: the bytes read
// are always the text's own UTF-8 (never the stored bytes, which may be invalid UTF-8).
class TextCache
{
public:
    // Texts of more bytes or characters are converted every time rather than held twice.
    static constexpr int maxCachedSize = 4096;

    bool store(const QByteArray &in, QString *slot);
    void append(QByteArray &out, const QString &value);

private:
    QString m_text;
    // The bytes m_text was decoded from; null when it came from a read.
    QByteArray m_in;
    // The UTF-8 bytes of m_text; null until it is read.
    QByteArray m_out;
};
