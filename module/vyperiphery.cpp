#include "vyperiphery.h"

#include "audioplayer.h"
#include "beeper.h"
#include "comportio.h"
#include "httpgetrequest.h"
#include "httprequest.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "keyevents.h"
#include "mouse.h"
#include "mousestate.h"
#include "oscillator.h"
#include "serialport.h"
#include "soundfile.h"
#include "tonegenerator.h"
#include "componentfactory.h"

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

void vyPeriphery::registerTypes()
{
    if (!componentTypeIds.isEmpty())
        return;
    // Registration order is the order hosts list the types in.
    registerType<Mouse>();
    registerType<ToneGenerator>();
    registerType<Beeper>();
    registerType<AudioPlayer>();
    registerType<ComPortIO>();
    registerType<HttpGetRequest>();
    registerType<Keyboard>();
    registerType<KeyboardArrows>();
    // Types beyond the eight follow them.
    registerType<SerialPort>();
    registerType<HttpRequest>();
    registerType<KeyEvents>();
    registerType<MouseState>();
    registerType<Oscillator>();
    registerType<SoundFile>();
}

template <class T> void vyPeriphery::registerType()
{
    registerComponentType(new T(nullptr), &createComponent<T>);
}
