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
    // The module with every component type: what a host gets from the plugin.
    vyPeriphery();
    // The module without its types yet, for a program that shows its window first;
    // registerTypes() adds them.
    enum TypesLater { typesLater };
    explicit vyPeriphery(TypesLater);
    // Makes the prototypes and registers every type (ComponentTypes), in the order hosts list
    // them. Once. The program takes the types from its types library here; everything else links
    // them in.
    void registerTypes();
};
