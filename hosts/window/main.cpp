#include <QApplication>

#include "vyperiphery.h"
#include "vywindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The module object lives for the whole process and is never deleted; the static keeps it
    // reachable until exit.
    static vyPeriphery *const module = new vyPeriphery(vyPeriphery::typesLater);
    vyWindow window(module, nullptr);
    // The window is mapped before the prototypes are made (the audio server connection, the
    // multimedia back end, the icons of the types): show() returns once the display has it.
    window.show();
    module->registerTypes();
    window.fillTypeList();
    return app.exec();
}
