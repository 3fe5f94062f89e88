#include "mouse.h"

#include <QPoint>

#include <optional>

#include "desktoppointer.h"
#include "screencoordinate.h"

Mouse::Mouse(QObject *parent)
    : ComponentBase(QStringLiteral("Mouse"), QStringLiteral("Provides and sets cursor position"),
                    parent)
{
    setIcon(QStringLiteral(":/images/mouse.svg"));

    registerObject(m_x, QStringLiteral("x"), ObjectBase::Output);
    m_x.setInteger(10);

    registerObject(m_y, QStringLiteral("y"), ObjectBase::Output);
    m_y.setInteger(10);

    registerObject(m_inputX, QStringLiteral("input_x"), ObjectBase::Input);

    registerObject(m_inputY, QStringLiteral("input_y"), ObjectBase::Input);
}

Mouse::~Mouse() = default;

void Mouse::onCreate()
{
    // Made now rather than at the first use, so that a display going away is told at once.
    pointer();
}

void Mouse::onDestroy()
{
    m_connections.clear();
    // The host may end this instance from the log line of a lost display, inside the pointer's
    // own signal.
    if (m_pointer)
        m_pointer.release()->deleteLater();
}

DesktopPointer &Mouse::pointer()
{
    if (!m_pointer) {
        m_pointer = DesktopPointer::create();
        m_connections << connect(m_pointer.get(), &DesktopPointer::lost, this, [this] {
            log(QStringLiteral("the X display went away: the cursor is neither read nor moved "
                               "until it returns"));
        });
        m_connections << connect(m_pointer.get(), &DesktopPointer::returned, this, [this] {
            log(QStringLiteral("the X display is back: the cursor is read and moved again"));
        });
    }
    return *m_pointer;
}

void Mouse::objectReceiveEvent(QString name)
{
    // Every write moves the cursor, whether the value changed or not: the user may have moved it
    // in between. Far-away targets end at the desktop's edge (see DesktopPointer::onDesktop).
    if (name == QLatin1String("input_x")) {
        const QPoint position = pointer().position();
        if (const std::optional<int> x = screenCoordinate(*m_inputX.valuePtr))
            pointer().moveTo(QPoint(*x, position.y()));
    } else if (name == QLatin1String("input_y")) {
        const QPoint position = pointer().position();
        if (const std::optional<int> y = screenCoordinate(*m_inputY.valuePtr))
            pointer().moveTo(QPoint(position.x(), *y));
    }
}

void Mouse::objectRequestEvent(QString name)
{
    if (name == QLatin1String("x")) {
        *m_x.valuePtr = float(pointer().position().x());
        m_x.setEvent();
    } else if (name == QLatin1String("y")) {
        *m_y.valuePtr = float(pointer().position().y());
        m_y.setEvent();
    }
}
