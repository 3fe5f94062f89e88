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

    m_x.name = QStringLiteral("x");
    m_x.flags |= ObjectBase::Output;
    bindObject(m_x);
    m_x.integer = 10;
    m_x.integerPositive = true;
    m_x.setExtFlag(ObjectBase::Integer);

    m_y.name = QStringLiteral("y");
    m_y.flags |= ObjectBase::Output;
    bindObject(m_y);
    m_y.integer = 10;
    m_y.integerPositive = true;
    m_y.setExtFlag(ObjectBase::Integer);

    m_inputX.name = QStringLiteral("input_x");
    m_inputX.flags |= ObjectBase::Input;
    bindObject(m_inputX);

    m_inputY.name = QStringLiteral("input_y");
    m_inputY.flags |= ObjectBase::Input;
    bindObject(m_inputY);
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
