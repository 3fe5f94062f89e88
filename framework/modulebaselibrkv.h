#pragma once

#include <QtPlugin>

#include "modulebaseapprkv.h"

// The interface a host asks a module plugin's instance for. It is the module itself: the cast
// yields the module object's own address, from which the host reaches the registry and the
// instances.
using ModuleBaseLibRKV = ModuleBaseAppRKV;

#define ModuleBaseLibRKV_iid "vy.ModuleBaseLibRKV/1.0"
Q_DECLARE_INTERFACE(ModuleBaseLibRKV, ModuleBaseLibRKV_iid)
