#include "keyboard.h"

#include <QMetaEnum>

#include "globalkeyboard.h"

Keyboard::Keyboard(QObject *parent)
    : ComponentBase(QStringLiteral("Keyboard"),
                    QStringLiteral("Triggered by keyboard button press events"), parent)
{
    setIcon(QStringLiteral(":/images/keyboard.svg"));
    *logEnabled.valuePtr = true;

    m_key.name = QStringLiteral("key");
    m_key.flags |= ObjectBase::Output;
    bindObject(m_key);
    m_key.integer = 0;
    m_key.integerPositive = false;
    m_key.setExtFlag(ObjectBase::Integer);

    m_keyText.name = QStringLiteral("keyText");
    m_keyText.flags |= ObjectBase::Output;
    bindObject(m_keyText);
    m_keyText.integer = 0;
    m_keyText.integerPositive = false;
    m_keyText.setExtFlag(ObjectBase::Integer);
}

void Keyboard::onCreate()
{
    GlobalKeyboard::Install();
    m_connections << connect(
        GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed, GlobalKeyboard::Instance(),
        [this](unsigned int code) { keyPressed(code); }, Qt::DirectConnection);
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
