// Builds without X11: the pointer is always Qt's.

#include "desktoppointer.h"

std::unique_ptr<DesktopPointer> createX11DesktopPointer(QObject *)
{
    return nullptr;
}
