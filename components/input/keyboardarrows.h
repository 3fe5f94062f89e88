#pragma once

#include "componentbase.h"
#include "connectionhelper.h"

// Five triggers driven by keys: the arrows (and W, A, S, D when "AcceptWASD" is on) for "Up",
// "Down", "Left", "Right", and X for "Stop". A trigger is true from its key's press to its release,
// or until the display goes away (see GlobalKeyboard): its release would never come.
class KeyboardArrows : public ComponentBase
{
    Q_OBJECT
public:
    explicit KeyboardArrows(QObject *parent = nullptr);

    void onCreate() override;
    void onDestroy() override;

private:
    void keyEvent(unsigned int code, bool state);
    void releaseAll();

    ConnectionHelper m_connections;
    vyObject<bool> m_acceptWasd { false };
    int m_stopKey;
    vyObject<bool> m_up { false };
    vyObject<bool> m_down { false };
    vyObject<bool> m_left { false };
    vyObject<bool> m_right { false };
    vyObject<bool> m_stop { false };
};
