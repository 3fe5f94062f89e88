#include "mouse.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>

#include <cmath>
#include <limits>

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

std::optional<int> Mouse::screenCoordinate(float value)
{
    if (std::isnan(value))
        return std::nullopt;
    // Converting a float outside the int range is undefined; every float below 2^31 in
    // magnitude converts (truncating toward zero), -2^31 itself included.
    constexpr double limit = 2147483648.0;
    if (double(value) >= limit)
        return std::numeric_limits<int>::max();
    if (double(value) < -limit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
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
