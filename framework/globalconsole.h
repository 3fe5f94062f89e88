#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

// The framework console: time-stamped lines for the user, written to standard error and shown by
// any console view (which listens to lineWritten on instance()). The most recent maxLines lines
// are kept for views opened later.
class GlobalConsole : public QObject
{
    Q_OBJECT
public:
    static void writeLine(const QString &text, const QDateTime &time);

    static GlobalConsole *instance();
    // "yyyy-MM-dd hh:mm:ss.zzz text", the text shown().
    static QString format(const QString &text, const QDateTime &time);
    // Text as it may stand in one line: control characters (a newline in an instance name, a
    // port name) as \xNN, so that no text can end a line and forge the next one.
    static QString shown(const QString &text);
    // A line of the Qt message log as hosts show it: "warning: text".
    static QString messageLine(int type, const QString &text);
    QStringList lines() const { return m_lines; }
    static constexpr int maxLines = 1000;

signals:
    void lineWritten(const QString &text, const QDateTime &time);

private:
    GlobalConsole() = default;
    QStringList m_lines;
};
