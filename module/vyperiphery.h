#pragma once

#include "modulebaselibrkv.h"

// The module: its identity and the registry of its component types. Loaded as a plugin, a host
// gets it from qt_plugin_instance; started as a program, main() makes one.
class vyPeriphery : public ModuleBaseAppRKV
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "vyrna.Qt.vyPlugin")
    Q_INTERFACES(ModuleBaseLibRKV)
public:
    vyPeriphery();

private:
    template <class T> void registerType();
};
