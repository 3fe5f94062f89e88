#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every line written to the Qt message log while it lives, in order. Qt Test's own handler still
// sees each line (ignoreMessage and the test output keep working). One capture at a time.
class MessageCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList lines() const;
    QStringList lines(QtMsgType type) const;
    // Lines that contain part.
    int count(const QString &part) const;
    bool contains(const QString &part) const { return count(part) > 0; }
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};
