#include "mousestate.h"

#include <QGuiApplication>
#include <QRect>
#include <QTimer>

#include "desktoppointer.h"
#include "globalkeyboard.h"
#include "metavalues.h"

namespace {

constexpr int highestRate = 1000;

} // namespace

MouseState::MouseState(QObject *parent)
    : ComponentBase(QStringLiteral("MouseState"),
                    QStringLiteral("Cursor position, buttons and wheel as they change, without "
                                   "polling"),
                    parent)
{
    setIcon(QStringLiteral(":/images/mouse-state.svg"));

    registerObject(m_x, QStringLiteral("x"), ObjectBase::Output);
    registerObject(m_y, QStringLiteral("y"), ObjectBase::Output);
    registerObject(m_left, QStringLiteral("left"), ObjectBase::Output);
    registerObject(m_middle, QStringLiteral("middle"), ObjectBase::Output);
    registerObject(m_right, QStringLiteral("right"), ObjectBase::Output);
    registerObject(m_wheel, QStringLiteral("wheel"), ObjectBase::Output);
    MetaValues::declareEvent(m_wheel);
    registerObject(m_hwheel, QStringLiteral("hwheel"), ObjectBase::Output);
    MetaValues::declareEvent(m_hwheel);
    registerObject(m_screenWidth, QStringLiteral("screenWidth"), ObjectBase::Output);
    registerObject(m_screenHeight, QStringLiteral("screenHeight"), ObjectBase::Output);
    registerObject(m_capture, QStringLiteral("capture"), ObjectBase::Output);

    registerObject(m_rate, QStringLiteral("rate"), ObjectBase::SettingRole);
    MetaValues::setRange(m_rate, 1, highestRate);
}

MouseState::~MouseState() = default;

void MouseState::onCreate()
{
    if (m_created)
        return;
    m_created = true;
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would exceed the rate.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, [this] { flush(); });

    GlobalKeyboard::Install();
    GlobalKeyboard *source = GlobalKeyboard::Instance();
    m_connections << connect(
        source, &GlobalKeyboard::pointerInput, source,
        [this](const PointerInput &input) { pointerInput(input); }, Qt::DirectConnection);
    *m_capture.valuePtr
        = GlobalKeyboard::desktopWide() ? QStringLiteral("desktop") : QStringLiteral("application");
    m_capture.setEvent();
    m_connections << connect(source, &GlobalKeyboard::displayLost, this,
                             [this] { updateDisplay(); });
    m_connections << connect(source, &GlobalKeyboard::displayBack, this,
                             [this] { updateDisplay(); });

    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_pointer = DesktopPointer::create();
        m_connections << connect(m_pointer.get(), &DesktopPointer::desktopChanged, this,
                                 [this] { publishScreen(); });
        m_connections << connect(m_pointer.get(), &DesktopPointer::lost, this,
                                 [this] { updateDisplay(); });
        m_connections << connect(m_pointer.get(), &DesktopPointer::returned, this,
                                 [this] { updateDisplay(); });
        publishScreen();
        // Where the cursor is now, so a flow has a position before the first move.
        m_position = m_pointer->position();
        m_moved = true;
        flush();
    }
    m_displayAway = false;
    updateDisplay();
}

void MouseState::onDestroy()
{
    if (!m_created)
        return;
    m_created = false;
    m_connections.clear();
    GlobalKeyboard::Uninstall();
    m_timer.reset();
    // The host may end this instance from the log line of a lost display, inside the pointer's
    // own signal.
    if (m_pointer)
        m_pointer.release()->deleteLater();
    m_sinceFlush.invalidate();
}

// The pointer's moves come from the key source and the screen from the pointer; each notices a
// display that went away by itself. The log tells it once, and the return once both are back.
void MouseState::updateDisplay()
{
    const bool away = GlobalKeyboard::waitingForDisplay() || (m_pointer && !m_pointer->available());
    if (away == m_displayAway)
        return;
    m_displayAway = away;
    if (away) {
        log(QStringLiteral("the X display went away: the pointer is not followed until it "
                           "returns"));
        return;
    }
    log(QStringLiteral("the X display is back: the pointer is followed again"));
    if (m_pointer) {
        publishScreen();
        m_position = m_pointer->position();
        m_moved = true;
        schedule();
    }
}

int MouseState::intervalMs()
{
    // Read at every use: a host write takes effect with the next move.
    const int rate = qBound(1, *m_rate.valuePtr, highestRate);
    return (1000 + rate - 1) / rate;
}

void MouseState::pointerInput(const PointerInput &input)
{
    if (input.button == 0) {
        m_position = QPoint(input.x, input.y);
        m_moved = true;
        schedule();
        return;
    }

    // The wheel is buttons 4 to 7, each step a press and a release.
    switch (input.button) {
    case 1:
    case 2:
    case 3: {
        vyObject<bool> *button = input.button == 1 ? &m_left
            : input.button == 2                    ? &m_middle
                                                   : &m_right;
        if (*button->valuePtr != input.pressed) {
            *button->valuePtr = input.pressed;
            button->setEvent();
        }
        return;
    }
    case 4:
    case 5:
        if (input.pressed) {
            m_wheelSteps += input.button == 4 ? 1 : -1;
            schedule();
        }
        return;
    case 6:
    case 7:
        if (input.pressed) {
            m_hwheelSteps += input.button == 7 ? 1 : -1;
            schedule();
        }
        return;
    default:
        return;
    }
}

void MouseState::schedule()
{
    if (!m_timer || m_timer->isActive())
        return;
    const int interval = intervalMs();
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : interval;
    if (since >= interval)
        flush();
    else
        m_timer->start(int(interval - since));
}

void MouseState::flush()
{
    bool published = false;
    if (m_moved) {
        m_moved = false;
        const float x = float(m_position.x());
        const float y = float(m_position.y());
        if (*m_x.valuePtr != x) {
            *m_x.valuePtr = x;
            m_x.setEvent();
            published = true;
        }
        if (*m_y.valuePtr != y) {
            *m_y.valuePtr = y;
            m_y.setEvent();
            published = true;
        }
    }
    const std::pair<vyObject<int> *, int *> wheels[]
        = { { &m_wheel, &m_wheelSteps }, { &m_hwheel, &m_hwheelSteps } };
    for (const auto &[output, steps] : wheels) {
        if (*steps != 0) {
            *output->valuePtr = *steps;
            *steps = 0;
            output->setEvent();
            published = true;
        }
    }
    // The rate counts publications: a move back to where the cursor was publishes nothing and
    // leaves the next move free to go at once.
    if (published)
        m_sinceFlush.restart();
}

void MouseState::publishScreen()
{
    if (!m_pointer)
        return;
    const QRect desktop = m_pointer->desktop();
    if (desktop.isEmpty())
        return;
    if (*m_screenWidth.valuePtr != desktop.width()) {
        *m_screenWidth.valuePtr = desktop.width();
        m_screenWidth.setEvent();
    }
    if (*m_screenHeight.valuePtr != desktop.height()) {
        *m_screenHeight.valuePtr = desktop.height();
        m_screenHeight.setEvent();
    }
}
