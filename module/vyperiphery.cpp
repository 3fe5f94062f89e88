#include "vyperiphery.h"

#include "beeper.h"
#include "componentfactory.h"
#include "tonegenerator.h"

vyPeriphery::vyPeriphery()
    : ModuleBaseAppRKV(QStringLiteral("vyPeriphery"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("8080"), nullptr)
{
    ModuleBaseRKV::setIcon(QStringLiteral(":/images/vyPeriphery.png"));

    // Registration order is the order hosts list the types in.
    registerType<ToneGenerator>();
    registerType<Beeper>();
}

template <class T>
void vyPeriphery::registerType()
{
    registerComponentType(new T(nullptr), &createComponent<T>);
}
