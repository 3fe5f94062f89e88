#include "fakekeysource.h"

#include <memory>

#include "globalkeyboard.h"

namespace {

// The source of the current installation; GlobalKeyboard makes one per installation.
FakeKeySource *running = nullptr;

std::unique_ptr<GlobalKeyboardBackend> createFakeKeySource(QObject *)
{
    return std::make_unique<FakeKeySource>();
}

} // namespace

void FakeKeySource::useForGlobalKeyboard()
{
    GlobalKeyboard::setBackendFactory(createFakeKeySource);
}

bool FakeKeySource::press(unsigned int code, const QString &text)
{
    return deliver(code, true, text);
}

bool FakeKeySource::release(unsigned int code)
{
    return deliver(code, false);
}

bool FakeKeySource::play(const Strokes &strokes)
{
    for (const Stroke &stroke : strokes) {
        if (!deliver(stroke.code, stroke.pressed))
            return false;
    }
    return true;
}

FakeKeySource::Strokes FakeKeySource::clicks(std::initializer_list<unsigned int> codes)
{
    Strokes strokes;
    for (unsigned int code : codes)
        strokes << down(code) << up(code);
    return strokes;
}

FakeKeySource::~FakeKeySource()
{
    stop();
}

bool FakeKeySource::start(const KeyHandler &keys, const PointerHandler &pointer,
                          const DisplayHandler &display)
{
    m_handler = keys;
    m_pointer = pointer;
    m_display = display;
    running = this;
    return true;
}

void FakeKeySource::stop()
{
    if (running == this)
        running = nullptr;
}

bool FakeKeySource::deliver(unsigned int code, bool pressed, const QString &text)
{
    if (!running)
        return false;
    // A handler may uninstall GlobalKeyboard and so stop this source (or start another one);
    // the handler we call stays ours until it returns.
    const KeyHandler handler = running->m_handler;
    KeyInput key;
    key.code = code;
    key.pressed = pressed;
    key.text = text;
    handler(key);
    return true;
}

bool FakeKeySource::pointer(const PointerInput &input)
{
    if (!running)
        return false;
    const PointerHandler handler = running->m_pointer;
    handler(input);
    return true;
}

bool FakeKeySource::display(bool available)
{
    if (!running)
        return false;
    const DisplayHandler handler = running->m_display;
    handler(available);
    return true;
}
