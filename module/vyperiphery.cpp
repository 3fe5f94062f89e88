#include "vyperiphery.h"

vyPeriphery::vyPeriphery()
    : vyPeriphery(typesLater)
{
    registerTypes();
}

vyPeriphery::vyPeriphery(TypesLater)
    : ModuleBaseAppRKV(QStringLiteral("vyPeriphery"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("8080"), nullptr)
{
    ModuleBaseRKV::setIcon(QStringLiteral(":/images/vyPeriphery.png"));
}
