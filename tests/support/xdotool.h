#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// The X client that drives keys and the pointer in tests, run on $DISPLAY or on the given display.
namespace Xdotool {

// Runs `xdotool arguments...` to its end; false (with a warning) when it cannot run or fails.
bool run(const QStringList &arguments, const QString &display = QString(),
         QString *output = nullptr);

// The pointer position as the X server has it; (-1, -1) when it cannot be read.
QPoint pointer(const QString &display = QString());

} // namespace Xdotool
