#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <initializer_list>

#include "globalkeyboardbackend.h"

// A key source for GlobalKeyboard that a test drives. After useForGlobalKeyboard(), every
// installation of GlobalKeyboard captures from one of these instead of the desktop, and press()
// and release() hand a key to GlobalKeyboard at once, on the calling thread: when they return,
// every directly connected handler has run. No display or window is involved.
//
// Codes are what every source reports: the key's X key symbol at level 0 (XKeySymbol has the
// ones the tests type).
class FakeKeySource : public GlobalKeyboardBackend
{
public:
    struct Stroke
    {
        unsigned int code;
        bool pressed;
    };
    using Strokes = QList<Stroke>;

    // From the next installation of GlobalKeyboard on (call it before the first).
    static void useForGlobalKeyboard();

    // False, and nothing delivered, while GlobalKeyboard is not installed.
    static bool press(unsigned int code);
    static bool release(unsigned int code);
    static bool play(const Strokes &strokes);

    static Stroke down(unsigned int code) { return { code, true }; }
    static Stroke up(unsigned int code) { return { code, false }; }
    // Each key pressed and released before the next.
    static Strokes clicks(std::initializer_list<unsigned int> codes);

    ~FakeKeySource() override;
    bool start(const KeyHandler &handler) override;
    void stop() override;
    QString source() const override { return QStringLiteral("fake keys"); }

private:
    static bool deliver(unsigned int code, bool pressed);

    KeyHandler m_handler;
};

Q_DECLARE_METATYPE(FakeKeySource::Strokes)
