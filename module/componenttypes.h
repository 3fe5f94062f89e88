#pragma once

class ModuleBaseRKV;

// The module's component types, registered in the order hosts list them: the eight first, the
// types beyond them after.
class ComponentTypes
{
public:
    // Makes each type's prototype and registers it with its factory.
    static void registerAll(ModuleBaseRKV &module);

private:
    template <class T> static void registerType(ModuleBaseRKV &module);
};
