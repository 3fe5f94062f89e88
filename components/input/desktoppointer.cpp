#include "desktoppointer.h"

std::unique_ptr<DesktopPointer> DesktopPointer::create(QObject *parent)
{
    if (std::unique_ptr<DesktopPointer> pointer = createX11DesktopPointer(parent))
        return pointer;
    return createQtDesktopPointer(parent);
}

QPoint DesktopPointer::onDesktop(QPoint target, const QRect &desktop)
{
    if (desktop.isEmpty())
        return target;
    return QPoint(qBound(desktop.left(), target.x(), desktop.right()),
                  qBound(desktop.top(), target.y(), desktop.bottom()));
}
