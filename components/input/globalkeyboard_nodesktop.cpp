// Builds without a desktop key source (X11 with RECORD and XInput2 was not found): GlobalKeyboard
// takes the keys of this application's own windows.

#include "globalkeyboardbackend.h"

std::unique_ptr<GlobalKeyboardBackend> createDesktopKeyboardBackend(QObject *)
{
    return nullptr;
}
