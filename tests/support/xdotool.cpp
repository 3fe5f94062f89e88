#include "xdotool.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtDebug>

namespace Xdotool {

bool run(const QStringList &arguments, const QString &display, QString *output)
{
    QProcess process;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << "failed:" << process.errorString()
                   << process.exitCode();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

QPoint pointer(const QString &display)
{
    // "x:640 y:480 screen:0 window:1234"
    QString text;
    if (!run({ QStringLiteral("getmouselocation") }, display, &text))
        return QPoint(-1, -1);
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("x:(-?\\d+) y:(-?\\d+)")).match(text);
    if (!match.hasMatch())
        return QPoint(-1, -1);
    return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

} // namespace Xdotool
