#include "mouse.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>

#include <optional>

#include "screencoordinate.h"

namespace {

// Keeps a target on the desktop. The window system clamps positions off the screens anyway, but
// some take only 16-bit coordinates (X11 wraps 65636 round to 100), so far-away targets are
// brought to the edge here first.
QPoint onDesktop(QPoint target)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return target;
    const QRect desktop = screen->virtualGeometry();
    if (desktop.isEmpty())
        return target;
    return QPoint(qBound(desktop.left(), target.x(), desktop.right()),
                  qBound(desktop.top(), target.y(), desktop.bottom()));
}

void moveCursor(QPoint target)
{
    QCursor::setPos(onDesktop(target));
}

} // namespace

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

void Mouse::onCreate()
{ }

void Mouse::onDestroy()
{
    m_connections.clear();
}

void Mouse::objectReceiveEvent(QString name)
{
    // Every write moves the cursor, whether the value changed or not: the user may have moved it
    // in between.
    if (name == QLatin1String("input_x")) {
        const QPoint position = QCursor::pos();
        if (const std::optional<int> x = screenCoordinate(*m_inputX.valuePtr))
            moveCursor(QPoint(*x, position.y()));
    } else if (name == QLatin1String("input_y")) {
        const QPoint position = QCursor::pos();
        if (const std::optional<int> y = screenCoordinate(*m_inputY.valuePtr))
            moveCursor(QPoint(position.x(), *y));
    }
}

void Mouse::objectRequestEvent(QString name)
{
    if (name == QLatin1String("x")) {
        *m_x.valuePtr = float(QCursor::pos().x());
        m_x.setEvent();
    } else if (name == QLatin1String("y")) {
        *m_y.valuePtr = float(QCursor::pos().y());
        m_y.setEvent();
    }
}
