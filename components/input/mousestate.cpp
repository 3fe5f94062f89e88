#include "mousestate.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>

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
    registerObject(m_hwheel, QStringLiteral("hwheel"), ObjectBase::Output);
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

    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto *app = static_cast<QGuiApplication *>(QCoreApplication::instance());
        m_connections << connect(app, &QGuiApplication::primaryScreenChanged, this,
                                 [this] { publishScreen(); });
        for (QScreen *screen : QGuiApplication::screens()) {
            m_connections << connect(screen, &QScreen::virtualGeometryChanged, this,
                                     [this] { publishScreen(); });
        }
        publishScreen();
        // Where the cursor is now, so a flow has a position before the first move.
        m_position = QCursor::pos();
        m_moved = true;
        flush();
    }
}

void MouseState::onDestroy()
{
    if (!m_created)
        return;
    m_created = false;
    m_connections.clear();
    GlobalKeyboard::Uninstall();
    m_timer.reset();
    m_sinceFlush.invalidate();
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
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    if (*m_screenWidth.valuePtr != desktop.width()) {
        *m_screenWidth.valuePtr = desktop.width();
        m_screenWidth.setEvent();
    }
    if (*m_screenHeight.valuePtr != desktop.height()) {
        *m_screenHeight.valuePtr = desktop.height();
        m_screenHeight.setEvent();
    }
}
