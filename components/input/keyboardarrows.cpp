#include "keyboardarrows.h"

#include "globalkeyboard.h"

KeyboardArrows::KeyboardArrows(QObject *parent)
    : ComponentBase(QStringLiteral("KeyboardArrows"),
                    QStringLiteral("Generated triggers on arrow or WASD keys"), parent)
    , m_stopKey(Qt::Key_X)
{
    setIcon(QStringLiteral(":/images/gamepad.svg"));

    const std::pair<vyObject<bool> *, const char *> triggers[] = { { &m_up, "Up" },
                                                                   { &m_down, "Down" },
                                                                   { &m_left, "Left" },
                                                                   { &m_right, "Right" },
                                                                   { &m_stop, "Stop" } };
    for (const auto &[trigger, name] : triggers) {
        registerObject(*trigger, QString::fromLatin1(name), ObjectBase::Output);
        trigger->setInteger(0);
    }

    registerObject(m_acceptWasd, QStringLiteral("AcceptWASD"), ObjectBase::SettingRole);
}

void KeyboardArrows::onCreate()
{
    GlobalKeyboard::Install();
    GlobalKeyboard *keyboard = GlobalKeyboard::Instance();
    m_connections << connect(
        keyboard, &GlobalKeyboard::keyPressed, keyboard,
        [this](unsigned int code) { keyEvent(code, true); }, Qt::DirectConnection);
    m_connections << connect(
        keyboard, &GlobalKeyboard::keyReleased, keyboard,
        [this](unsigned int code) { keyEvent(code, false); }, Qt::DirectConnection);
    m_connections << connect(keyboard, &GlobalKeyboard::displayLost, this, [this] {
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
        releaseAll();
    });
    m_connections << connect(keyboard, &GlobalKeyboard::displayBack, this, [this] {
        log(QStringLiteral("the X display is back: keys are seen again"));
    });
    if (GlobalKeyboard::waitingForDisplay())
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
}

void KeyboardArrows::onDestroy()
{
    m_connections.clear();
    GlobalKeyboard::Uninstall();
}

void KeyboardArrows::keyEvent(unsigned int code, bool state)
{
    const int key = GlobalKeyboard::getQKeyIndex(code);
    // Read at every event: a host write takes effect with the next key, and a key pressed with
    // the setting on and released with it off leaves its trigger as it was.
    const bool wasd = *m_acceptWasd.valuePtr;

    vyObject<bool> *trigger = nullptr;
    if (key == Qt::Key_Up || (wasd && key == Qt::Key_W))
        trigger = &m_up;
    else if (key == Qt::Key_Down || (wasd && key == Qt::Key_S))
        trigger = &m_down;
    else if (key == Qt::Key_Left || (wasd && key == Qt::Key_A))
        trigger = &m_left;
    else if (key == Qt::Key_Right || (wasd && key == Qt::Key_D))
        trigger = &m_right;
    else if (key == m_stopKey)
        trigger = &m_stop;
    else
        return;

    *trigger->valuePtr = state;
    trigger->setEvent();
}

void KeyboardArrows::releaseAll()
{
    for (vyObject<bool> *trigger : { &m_up, &m_down, &m_left, &m_right, &m_stop }) {
        if (*trigger->valuePtr) {
            *trigger->valuePtr = false;
            trigger->setEvent();
        }
    }
}
