#include "vyperiphery.h"

#include "componentfactory.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "mouse.h"

vyPeriphery::vyPeriphery()
    : ModuleBaseAppRKV(QStringLiteral("vyPeriphery"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("8080"), nullptr)
{
    ModuleBaseRKV::setIcon(QStringLiteral(":/images/vyPeriphery.png"));

    // Registration order is the order hosts list the types in.
    registerType<Mouse>();
    registerType<Keyboard>();
    registerType<KeyboardArrows>();
}

template <class T>
void vyPeriphery::registerType()
{
    registerComponentType(new T(nullptr), &createComponent<T>);
}
