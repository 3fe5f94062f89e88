#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <initializer_list>

#include "globalkeyboardbackend.h"

// A key and pointer source for GlobalKeyboard that a test drives. After useForGlobalKeyboard(),
// every installation of GlobalKeyboard captures from one of these instead of the desktop, and
// press(), release() and pointer() hand an event to GlobalKeyboard at once, on the calling thread:
// when they return, every directly connected handler has run. No display or window is involved.
// It stands for a desktop-wide source.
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
    // A press types `text` (by default nothing).
    static bool press(unsigned int code, const QString &text = QString());
    static bool release(unsigned int code);
    static bool play(const Strokes &strokes);
    static bool pointer(const PointerInput &input);
    static bool move(int x, int y) { return pointer({ x, y, 0, false }); }
    static bool button(int button, bool pressed, int x = 0, int y = 0)
    {
        return pointer({ x, y, button, pressed });
    }
    // As a desktop source does when its display goes away, and when it is back.
    static bool loseDisplay() { return display(false); }
    static bool returnDisplay() { return display(true); }

    static Stroke down(unsigned int code) { return { code, true }; }
    static Stroke up(unsigned int code) { return { code, false }; }
    // Each key pressed and released before the next.
    static Strokes clicks(std::initializer_list<unsigned int> codes);

    ~FakeKeySource() override;
    bool start(const KeyHandler &keys, const PointerHandler &pointer,
               const DisplayHandler &display) override;
    void stop() override;
    QString source() const override { return QStringLiteral("fake keys"); }
    bool desktopWide() const override { return true; }

private:
    static bool deliver(unsigned int code, bool pressed, const QString &text = QString());
    static bool display(bool available);

    KeyHandler m_handler;
    PointerHandler m_pointer;
    DisplayHandler m_display;
};

Q_DECLARE_METATYPE(FakeKeySource::Strokes)
