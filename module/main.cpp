#include <QApplication>

#include "vyperiphery.h"
#include "vywindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The module object lives for the whole process and is never deleted; the static keeps it
    // reachable until exit.
    static vyPeriphery *const module = new vyPeriphery;
    vyWindow window(module, nullptr);
    window.show();
    return app.exec();
}
