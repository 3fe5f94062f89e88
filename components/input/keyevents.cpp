#include "keyevents.h"

#include <QStringList>

#include "globalkeyboard.h"
#include "keynames.h"
#include "metavalues.h"

KeyEvents::KeyEvents(QObject *parent)
    : ComponentBase(QStringLiteral("KeyEvents"),
                    QStringLiteral("Key presses and releases with name, typed text, modifiers "
                                   "and repeat"),
                    parent)
{
    setIcon(QStringLiteral(":/images/key-events.svg"));

    registerObject(m_pressed, QStringLiteral("pressed"), ObjectBase::Output);

    MetaValues::declareEvent(m_pressed);
    registerObject(m_released, QStringLiteral("released"), ObjectBase::Output);
    MetaValues::declareEvent(m_released);
    registerObject(m_keyName, QStringLiteral("keyName"), ObjectBase::Output);
    MetaValues::declareEvent(m_keyName);
    registerObject(m_text, QStringLiteral("text"), ObjectBase::Output);
    MetaValues::declareEvent(m_text);
    registerObject(m_shift, QStringLiteral("shift"), ObjectBase::Output);
    registerObject(m_ctrl, QStringLiteral("ctrl"), ObjectBase::Output);
    registerObject(m_alt, QStringLiteral("alt"), ObjectBase::Output);
    registerObject(m_meta, QStringLiteral("meta"), ObjectBase::Output);
    registerObject(m_repeat, QStringLiteral("repeat"), ObjectBase::Output);
    registerObject(m_capture, QStringLiteral("capture"), ObjectBase::Output);

    registerObject(m_ignoreRepeat, QStringLiteral("ignoreRepeat"), ObjectBase::SettingRole);
    m_ignoreRepeat.defaultValue = true;
    m_ignoreRepeat.setExtFlag(ObjectBase::Default);
    registerObject(m_filter, QStringLiteral("filter"), ObjectBase::SettingRole);
}

void KeyEvents::onCreate()
{
    GlobalKeyboard::Install();
    GlobalKeyboard *keyboard = GlobalKeyboard::Instance();
    m_connections << connect(
        keyboard, &GlobalKeyboard::keyStroke, keyboard,
        [this](const KeyStroke &stroke) { keyStroke(stroke); }, Qt::DirectConnection);
    *m_capture.valuePtr
        = GlobalKeyboard::desktopWide() ? QStringLiteral("desktop") : QStringLiteral("application");
    m_capture.setEvent();
    m_connections << connect(keyboard, &GlobalKeyboard::displayLost, this, [this] {
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
        // Their releases happen on a server that is gone.
        publishModifiers(Qt::NoModifier);
    });
    m_connections << connect(keyboard, &GlobalKeyboard::displayBack, this, [this] {
        log(QStringLiteral("the X display is back: keys are seen again"));
    });
    if (GlobalKeyboard::waitingForDisplay())
        log(QStringLiteral("the X display went away: no keys are seen until it returns"));
}

void KeyEvents::onDestroy()
{
    m_connections.clear();
    GlobalKeyboard::Uninstall();
}

void KeyEvents::keyStroke(const KeyStroke &stroke)
{
    // The modifiers are state: they follow every key, whatever the filter lets through.
    publishModifiers(stroke.modifiers);

    // Read at every key: a host write takes effect with the next one.
    if (stroke.pressed && stroke.repeat && *m_ignoreRepeat.valuePtr)
        return;
    const int key = GlobalKeyboard::getQKeyIndex(stroke.code);
    const QString name = KeyNames::name(key);
    if (!passesFilter(name))
        return;

    // The details first, so that a flow woken by "pressed" or "released" reads them current.
    *m_keyName.valuePtr = name;
    m_keyName.setEvent();
    if (stroke.pressed) {
        *m_text.valuePtr = stroke.text;
        m_text.setEvent();
        *m_repeat.valuePtr = stroke.repeat;
        m_repeat.setEvent();
        *m_pressed.valuePtr = key;
        m_pressed.setEvent();
    } else {
        *m_released.valuePtr = key;
        m_released.setEvent();
    }
}

void KeyEvents::publishModifiers(Qt::KeyboardModifiers modifiers)
{
    const std::pair<vyObject<bool> *, Qt::KeyboardModifier> outputs[]
        = { { &m_shift, Qt::ShiftModifier },
            { &m_ctrl, Qt::ControlModifier },
            { &m_alt, Qt::AltModifier },
            { &m_meta, Qt::MetaModifier } };
    for (const auto &[output, modifier] : outputs) {
        const bool held = modifiers.testFlag(modifier);
        if (*output->valuePtr != held) {
            *output->valuePtr = held;
            output->setEvent();
        }
    }
}

bool KeyEvents::passesFilter(const QString &name)
{
    const QString &filter = *m_filter.valuePtr;
    if (filter != m_filterText) {
        m_filterText = filter;
        m_filterNames.clear();
        QStringList unknown;
        for (const QString &part : filter.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString entry = part.trimmed().toLower();
            if (entry.isEmpty())
                continue;
            m_filterNames.insert(entry);
            if (!KeyNames::isName(entry))
                unknown << entry;
        }
        if (!unknown.isEmpty())
            log(QStringLiteral("filter: no key is named %1")
                    .arg(unknown.join(QStringLiteral(", "))));
    }
    return m_filterNames.isEmpty() || m_filterNames.contains(name);
}
