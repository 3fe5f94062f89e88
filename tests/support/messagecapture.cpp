#include "messagecapture.h"

namespace {

MessageCapture *current = nullptr;

} // namespace

MessageCapture::MessageCapture()
{
    Q_ASSERT(!current);
    current = this;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!current)
        return;
    current->m_lines.append({ type, text });
    if (current->m_previous)
        current->m_previous(type, context, text);
}

QStringList MessageCapture::lines() const
{
    QStringList out;
    for (const Line &line : m_lines)
        out.append(line.text);
    return out;
}

QStringList MessageCapture::lines(QtMsgType type) const
{
    QStringList out;
    for (const Line &line : m_lines) {
        if (line.type == type)
            out.append(line.text);
    }
    return out;
}

int MessageCapture::count(const QString &part) const
{
    int n = 0;
    for (const Line &line : m_lines)
        n += line.text.contains(part) ? 1 : 0;
    return n;
}
