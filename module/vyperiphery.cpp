#include "vyperiphery.h"

#include "audioplayer.h"
#include "beeper.h"
#include "comportio.h"
#include "httpgetrequest.h"
#include "httprequest.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "mouse.h"
#include "oscillator.h"
#include "serialport.h"
#include "tonegenerator.h"
#include "componentfactory.h"

vyPeriphery::vyPeriphery()
    : ModuleBaseAppRKV(QStringLiteral("vyPeriphery"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("8080"), nullptr)
{
    ModuleBaseRKV::setIcon(QStringLiteral(":/images/vyPeriphery.png"));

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
    registerType<Oscillator>();
}

template <class T> void vyPeriphery::registerType()
{
    registerComponentType(new T(nullptr), &createComponent<T>);
}
