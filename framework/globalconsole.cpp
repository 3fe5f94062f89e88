#include "globalconsole.h"

#include <algorithm>
#include <cstdio>

GlobalConsole *GlobalConsole::instance()
{
    // Lives until process exit; console lines may be written from any component at any time.
    static GlobalConsole *console = new GlobalConsole;
    return console;
}

QString GlobalConsole::format(const QString &text, const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char(' ')
        + shown(text);
}

QString GlobalConsole::shown(const QString &text)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString GlobalConsole::messageLine(int type, const QString &text)
{
    // Indexed by QtMsgType.
    static const char *const kinds[] = { "debug", "warning", "critical", "fatal", "info" };
    const char *kind = (type >= 0 && type < 5) ? kinds[type] : "message";
    return QLatin1String(kind) + QStringLiteral(": ") + text;
}

void GlobalConsole::writeLine(const QString &text, const QDateTime &time)
{
    const QString line = format(text, time);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    GlobalConsole *console = instance();
    console->m_lines.append(line);
    while (console->m_lines.size() > maxLines)
        console->m_lines.removeFirst();
    emit console->lineWritten(text, time);
}
