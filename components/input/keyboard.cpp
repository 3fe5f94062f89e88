#include "keyboard.h"

#include <QMetaEnum>

#include "globalkeyboard.h"
#include "metavalues.h"

Keyboard::Keyboard(QObject *parent)
    : ComponentBase(QStringLiteral("Keyboard"),
                    QStringLiteral("Triggered by keyboard button press events"), parent)
{
    setIcon(QStringLiteral(":/images/keyboard.svg"));
    *logEnabled.valuePtr = true;

    registerObject(m_key, QStringLiteral("key"), ObjectBase::Output);

    MetaValues::declareEvent(m_key);
    m_key.setInteger(0);

    registerObject(m_keyText, QStringLiteral("keyText"), ObjectBase::Output);

    MetaValues::declareEvent(m_keyText);
    m_keyText.setInteger(0);
}

void Keyboard::onCreate()
{
    GlobalKeyboard::Install();
    GlobalKeyboard *keyboard = GlobalKeyboard::Instance();
    m_connections << connect(
        keyboard, &GlobalKeyboard::keyPressed, keyboard,
        [this](unsigned int code) { keyPressed(code); }, Qt::DirectConnection);
    m_connections << connect(keyboard, &GlobalKeyboard::displayLost, this, [this] {
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
    });
    m_connections << connect(keyboard, &GlobalKeyboard::displayBack, this, [this] {
        log(QStringLiteral("the X display is back: keys are seen again"));
    });
    if (GlobalKeyboard::waitingForDisplay())
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
}

void Keyboard::onDestroy()
{
    GlobalKeyboard::Uninstall();
    m_connections.clear();
}

void Keyboard::keyPressed(unsigned int code)
{
    const int key = GlobalKeyboard::getQKeyIndex(code);
    *m_key.valuePtr = key;
    m_key.setEvent();
    if (key <= 0)
        return;

    const QMetaObject &qt = QObject::staticQtMetaObject;
    const QMetaEnum keys = qt.enumerator(qt.indexOfEnumerator("Key"));
    const QString text
        = QString::fromLatin1(keys.valueToKey(key)).remove(QStringLiteral("Key_")).toLower();
    *m_keyText.valuePtr = text;
    m_keyText.setEvent();
    log(text);
}
