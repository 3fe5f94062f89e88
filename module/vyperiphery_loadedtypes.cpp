// The program's module: its component types come from the types library, loaded once the window
// shows, so that the window does not wait for the libraries the components need (multimedia, the
// audio server's client, network, serial port, X input). The library takes the framework from the
// program, which exports it: there is one console, one wiring and one set of meta-objects.

#include "vyperiphery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLibrary>

#include "globalconsole.h"

namespace {

using RegisterTypes = void (*)(ModuleBaseRKV *);

// VY_TYPES_LIBRARY: the library's file name relative to the program's folder, the same in the
// build tree and once installed.
QString typesLibraryPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(VY_TYPES_LIBRARY));
}

} // namespace

void vyPeriphery::registerTypes()
{
    if (!componentTypeIds.isEmpty())
        return;
    QLibrary library(typesLibraryPath());
    // Every symbol bound at once, so that a mismatch shows here and not in the middle of a call;
    // never unloaded, since the prototypes and instances run its code.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    const auto registerAll = reinterpret_cast<RegisterTypes>(
        library.load() ? library.resolve("vyPeripheryRegisterTypes") : nullptr);
    if (!registerAll) {
        const QString why = QStringLiteral("vyPeriphery: no component types: the types library "
                                           "could not be loaded: %1")
                                .arg(library.errorString());
        GlobalConsole::writeLine(why, QDateTime::currentDateTime());
        return;
    }
    registerAll(this);
}
