#include <QApplication>

#include "vyperiphery.h"
#include "vywindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The module object lives for the whole process; nothing deletes it.
    auto *module = new vyPeriphery;
    vyWindow window(module, nullptr);
    window.show();
    return app.exec();
}
