#include "keysymbols.h"

#include <QHash>
#include <Qt>

namespace KeySymbols {

namespace {

constexpr Row specialKeys[] = {
    // Editing and control
    { 0xff08, Qt::Key_Backspace },
    { 0xff09, Qt::Key_Tab },
    { 0xfe20, Qt::Key_Backtab }, // ISO_Left_Tab, what Shift+Tab gives
    { 0xff0b, Qt::Key_Clear },
    { 0xff0d, Qt::Key_Return },
    { 0xff13, Qt::Key_Pause },
    { 0xff6b, Qt::Key_Pause }, // Break, Ctrl+Pause
    { 0xff14, Qt::Key_ScrollLock },
    { 0xff15, Qt::Key_SysReq },
    { 0xff1b, Qt::Key_Escape },
    { 0xffff, Qt::Key_Delete },
    { 0xff63, Qt::Key_Insert },
    { 0xff61, Qt::Key_Print },
    { 0xff60, Qt::Key_Select },
    { 0xff62, Qt::Key_Execute },
    { 0xff65, Qt::Key_Undo },
    { 0xff66, Qt::Key_Redo },
    { 0xff67, Qt::Key_Menu },
    { 0xff68, Qt::Key_Find },
    { 0xff69, Qt::Key_Cancel },
    { 0xff6a, Qt::Key_Help },
    { 0xff20, Qt::Key_Multi_key },
    { 0xff7e, Qt::Key_Mode_switch },
    // Navigation
    { 0xff50, Qt::Key_Home },
    { 0xff51, Qt::Key_Left },
    { 0xff52, Qt::Key_Up },
    { 0xff53, Qt::Key_Right },
    { 0xff54, Qt::Key_Down },
    { 0xff55, Qt::Key_PageUp },
    { 0xff56, Qt::Key_PageDown },
    { 0xff57, Qt::Key_End },
    // Modifiers and locks
    { 0xffe1, Qt::Key_Shift },
    { 0xffe2, Qt::Key_Shift },
    { 0xffe3, Qt::Key_Control },
    { 0xffe4, Qt::Key_Control },
    { 0xffe5, Qt::Key_CapsLock },
    { 0xff7f, Qt::Key_NumLock },
    { 0xffe7, Qt::Key_Meta },
    { 0xffe8, Qt::Key_Meta },
    { 0xffe9, Qt::Key_Alt },
    { 0xffea, Qt::Key_Alt },
    { 0xffeb, Qt::Key_Super_L },
    { 0xffec, Qt::Key_Super_R },
    { 0xffed, Qt::Key_Hyper_L },
    { 0xffee, Qt::Key_Hyper_R },
    { 0xfe03, Qt::Key_AltGr }, // ISO_Level3_Shift, the right Alt key of most layouts
    // Keypad. At level 0 the keypad digits are their navigation symbols (KP_Home for 7 and so on).
    { 0xff8d, Qt::Key_Enter },
    { 0xff80, Qt::Key_Space },
    { 0xff89, Qt::Key_Tab },
    { 0xff91, Qt::Key_F1 },
    { 0xff92, Qt::Key_F2 },
    { 0xff93, Qt::Key_F3 },
    { 0xff94, Qt::Key_F4 },
    { 0xff95, Qt::Key_Home },
    { 0xff96, Qt::Key_Left },
    { 0xff97, Qt::Key_Up },
    { 0xff98, Qt::Key_Right },
    { 0xff99, Qt::Key_Down },
    { 0xff9a, Qt::Key_PageUp },
    { 0xff9b, Qt::Key_PageDown },
    { 0xff9c, Qt::Key_End },
    { 0xff9d, Qt::Key_Clear }, // KP_Begin, the 5 without Num Lock
    { 0xff9e, Qt::Key_Insert },
    { 0xff9f, Qt::Key_Delete },
    { 0xffaa, Qt::Key_Asterisk },
    { 0xffab, Qt::Key_Plus },
    { 0xffac, Qt::Key_Comma },
    { 0xffad, Qt::Key_Minus },
    { 0xffae, Qt::Key_Period },
    { 0xffaf, Qt::Key_Slash },
    { 0xffb0, Qt::Key_0 },
    { 0xffb1, Qt::Key_1 },
    { 0xffb2, Qt::Key_2 },
    { 0xffb3, Qt::Key_3 },
    { 0xffb4, Qt::Key_4 },
    { 0xffb5, Qt::Key_5 },
    { 0xffb6, Qt::Key_6 },
    { 0xffb7, Qt::Key_7 },
    { 0xffb8, Qt::Key_8 },
    { 0xffb9, Qt::Key_9 },
    { 0xffbd, Qt::Key_Equal },
    // Media, browser and system keys
    { 0x1008ff11, Qt::Key_VolumeDown },
    { 0x1008ff12, Qt::Key_VolumeMute },
    { 0x1008ff13, Qt::Key_VolumeUp },
    { 0x1008ff14, Qt::Key_MediaPlay },
    { 0x1008ff15, Qt::Key_MediaStop },
    { 0x1008ff16, Qt::Key_MediaPrevious },
    { 0x1008ff17, Qt::Key_MediaNext },
    { 0x1008ff1c, Qt::Key_MediaRecord },
    { 0x1008ff31, Qt::Key_MediaPause },
    { 0x1008ffb2, Qt::Key_MicMute },
    { 0x1008ff32, Qt::Key_LaunchMedia },
    { 0x1008ff18, Qt::Key_HomePage },
    { 0x1008ff19, Qt::Key_LaunchMail },
    { 0x1008ff1b, Qt::Key_Search },
    { 0x1008ff1d, Qt::Key_Calculator },
    { 0x1008ff20, Qt::Key_Calendar },
    { 0x1008ff26, Qt::Key_Back },
    { 0x1008ff27, Qt::Key_Forward },
    { 0x1008ff28, Qt::Key_Stop },
    { 0x1008ff29, Qt::Key_Refresh },
    { 0x1008ff30, Qt::Key_Favorites },
    { 0x1008ff2e, Qt::Key_WWW },
    { 0x1008ff5d, Qt::Key_Explorer },
    { 0x1008ff33, Qt::Key_Launch0 }, // MyComputer
    { 0x1008ff40, Qt::Key_Launch0 },
    { 0x1008ff41, Qt::Key_Launch1 },
    { 0x1008ff81, Qt::Key_Tools },
    { 0x1008ff02, Qt::Key_MonBrightnessUp },
    { 0x1008ff03, Qt::Key_MonBrightnessDown },
    { 0x1008ff2a, Qt::Key_PowerOff },
    { 0x1008ff2b, Qt::Key_WakeUp },
    { 0x1008ff2c, Qt::Key_Eject },
    { 0x1008ff2d, Qt::Key_ScreenSaver },
    { 0x1008ff2f, Qt::Key_Sleep },
    { 0x1008ff10, Qt::Key_Standby },
    { 0x1008ffa7, Qt::Key_Suspend },
    { 0x1008ffa8, Qt::Key_Hibernate },
    { 0x1008ff57, Qt::Key_Copy },
    { 0x1008ff58, Qt::Key_Cut },
    { 0x1008ff6d, Qt::Key_Paste },
    { 0x1008ff56, Qt::Key_Close },
    { 0x1008ff6b, Qt::Key_Open },
    { 0x1008ff68, Qt::Key_New },
    { 0x1008ff77, Qt::Key_Save },
    { 0x1008ff73, Qt::Key_Reload },
};

// X_F1 .. X_F35 are consecutive, and so are Qt::Key_F1 .. Qt::Key_F35.
constexpr unsigned int firstFunctionSymbol = 0xffbe;
constexpr unsigned int lastFunctionSymbol = 0xffe0;
static_assert(lastFunctionSymbol - firstFunctionSymbol == Qt::Key_F35 - Qt::Key_F1,
              "F1 to F35 on both sides");

bool isPrintableLatin1(unsigned int code)
{
    return (code >= 0x20 && code <= 0x7e) || (code >= 0xa0 && code <= 0xff);
}

bool isLatin1Lower(unsigned int symbol)
{
    // a..z, and à..þ without the division sign; ß and ÿ have no upper case in Latin-1.
    return (symbol >= 0x61 && symbol <= 0x7a)
        || (symbol >= 0xe0 && symbol <= 0xfe && symbol != 0xf7);
}

bool isLatin1Upper(int key)
{
    return (key >= 0x41 && key <= 0x5a) || (key >= 0xc0 && key <= 0xde && key != 0xd7);
}

const QHash<unsigned int, int> &keysBySymbol()
{
    static const QHash<unsigned int, int> table = [] {
        QHash<unsigned int, int> t;
        for (const Row &row : specialRows())
            t.insert(row.symbol, row.key);
        return t;
    }();
    return table;
}

const QHash<int, unsigned int> &symbolsByKey()
{
    static const QHash<int, unsigned int> table = [] {
        QHash<int, unsigned int> t;
        for (const Row &row : specialRows()) {
            if (!t.contains(row.key))
                t.insert(row.key, row.symbol);
        }
        return t;
    }();
    return table;
}

} // namespace

const std::vector<Row> &specialRows()
{
    static const std::vector<Row> rows(std::begin(specialKeys), std::end(specialKeys));
    return rows;
}

int toQtKey(unsigned int symbol)
{
    if (isPrintableLatin1(symbol))
        return isLatin1Lower(symbol) ? int(symbol - 0x20) : int(symbol);
    if (symbol >= firstFunctionSymbol && symbol <= lastFunctionSymbol)
        return Qt::Key_F1 + int(symbol - firstFunctionSymbol);
    return keysBySymbol().value(symbol, 0);
}

unsigned int fromQtKey(int key)
{
    if (key >= 0 && isPrintableLatin1(unsigned(key)))
        return isLatin1Upper(key) ? unsigned(key + 0x20) : unsigned(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return firstFunctionSymbol + unsigned(key - Qt::Key_F1);
    return symbolsByKey().value(key, 0);
}

Qt::KeyboardModifier modifierOf(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace KeySymbols
