#include "componenttypes.h"

#include "audioplayer.h"
#include "beeper.h"
#include "comportio.h"
#include "componentfactory.h"
#include "httpgetrequest.h"
#include "httprequest.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "keyevents.h"
#include "modulebaserkv.h"
#include "mouse.h"
#include "mousestate.h"
#include "oscillator.h"
#include "serialport.h"
#include "soundfile.h"
#include "tonegenerator.h"

void ComponentTypes::registerAll(ModuleBaseRKV &module)
{
    registerType<Mouse>(module);
    registerType<ToneGenerator>(module);
    registerType<Beeper>(module);
    registerType<AudioPlayer>(module);
    registerType<ComPortIO>(module);
    registerType<HttpGetRequest>(module);
    registerType<Keyboard>(module);
    registerType<KeyboardArrows>(module);
    // Types beyond the eight follow them.
    registerType<SerialPort>(module);
    registerType<HttpRequest>(module);
    registerType<KeyEvents>(module);
    registerType<MouseState>(module);
    registerType<Oscillator>(module);
    registerType<SoundFile>(module);
}

template <class T> void ComponentTypes::registerType(ModuleBaseRKV &module)
{
    module.registerComponentType(new T(nullptr), &createComponent<T>);
}
