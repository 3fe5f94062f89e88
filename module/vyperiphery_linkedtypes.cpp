// The module with its component types linked in: the plugin, the runner and the tests.

#include "vyperiphery.h"

#include "componenttypes.h"

void vyPeriphery::registerTypes()
{
    if (!componentTypeIds.isEmpty())
        return;
    ComponentTypes::registerAll(*this);
}
