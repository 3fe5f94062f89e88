// The entry point of the types library: the program shows its window first and then loads the
// component types from this library (see vyperiphery_loadedtypes.cpp). The library links the
// components and what they need, and takes the framework from the program that loads it.

#include <QtGlobal>

#include "componenttypes.h"

extern "C" Q_DECL_EXPORT void vyPeripheryRegisterTypes(ModuleBaseRKV *module)
{
    ComponentTypes::registerAll(*module);
}
