#include "textcache.h"

#include "valueencoding.h"

bool TextCache::store(const QByteArray &in, QString *slot)
{
    if (!m_in.isNull() && slot->isSharedWith(m_text) && (in.isSharedWith(m_in) || in == m_in))
        return false;
    const bool diff = ValueEncoding::store(in, slot);
    if (in.size() <= maxCachedSize) {
        m_text = *slot;
        m_in = in;
    } else {
        m_text = QString();
        m_in = QByteArray();
    }
    m_out = QByteArray();
    return diff;
}

void TextCache::append(QByteArray &out, const QString &value)
{
    if (value.size() > maxCachedSize) {
        ValueEncoding::append(out, value);
        return;
    }
    if (!value.isSharedWith(m_text)) {
        m_text = value;
        m_in = QByteArray();
        m_out = QByteArray();
    }
    if (m_out.isNull())
        m_out = value.toUtf8();
    out.append(m_out);
}
