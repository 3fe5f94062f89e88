// The pointer on an X display through a connection of its own, for an application whose Qt shows
// no windows (see DesktopPointer). Besides answering the components' calls, the connection is
// watched by a socket notifier: the root window's size changes arrive on it, and a server that
// goes away is noticed at once, not only at the next call.

#include "desktoppointer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

// Xlib comes after every Qt header: its macros (None, Bool, Status, ...) clash with Qt names.
#include <X11/Xlib.h>

#include "x11connection.h"

namespace {

// How often a display that went away is looked for again. Opening a display that is not there
// fails at once, so a try costs next to nothing.
constexpr int reconnectIntervalMs = 2000;

class X11DesktopPointer : public DesktopPointer
{
public:
    explicit X11DesktopPointer(QObject *parent)
        : DesktopPointer(parent)
        , m_displayBytes(qgetenv("DISPLAY"))
    {
        m_reconnectTimer.setInterval(reconnectIntervalMs);
        connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { reconnect(); });
    }

    ~X11DesktopPointer() override { closeDisplay(); }

    // Connects to the display; false, with nothing said, when it is not there.
    bool open()
    {
        m_lost = false;
        m_display = X11Connection::open(m_displayBytes.constData(), connectionLost, this);
        if (!m_display)
            return false;
        // The root window is the whole virtual desktop; it is told of every change of its size.
        XSelectInput(m_display, DefaultRootWindow(m_display), StructureNotifyMask);
        XSync(m_display, False);
        if (m_lost) {
            closeDisplay();
            return false;
        }
        m_desktop = QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                          DisplayHeight(m_display, DefaultScreen(m_display)));
        m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        // Known from the start, so that a display going away before the first call leaves a
        // position that was true.
        position();
        return available();
    }

    QPoint position() override
    {
        if (!m_display)
            return m_position;
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int mask = 0;
        // False when the pointer is on another screen of the display; its root position is
        // still given then.
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
        if (!brokeNow())
            m_position = QPoint(x, y);
        return m_position;
    }

    void moveTo(QPoint target) override
    {
        if (!m_display)
            return;
        const QPoint position = onDesktop(target, m_desktop);
        XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, position.x(),
                     position.y());
        XFlush(m_display);
        brokeNow();
    }

    QRect desktop() override { return m_desktop; }
    bool available() const override { return m_display != nullptr; }

private:
    static void connectionLost(Display *, void *pointer)
    {
        // Instead of Xlib's exit: the display is dead, the rest of the program is not.
        static_cast<X11DesktopPointer *>(pointer)->m_lost = true;
    }

    // After a call on the connection: when it broke, closes it, starts looking for the display
    // again and tells it. The components that use the pointer say so in their logs.
    bool brokeNow()
    {
        if (!m_lost)
            return false;
        closeDisplay();
        m_reconnectTimer.start();
        // A server that goes away again while it is being reached was never back.
        if (!m_away) {
            m_away = true;
            emit lost();
        }
        return true;
    }

    void closeDisplay()
    {
        if (m_notifier) {
            // We may be inside its activation; it goes once the event loop is back.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
        }
        X11Connection::close(m_display);
        m_display = nullptr;
    }

    void readEvents()
    {
        if (!m_display)
            return;
        const QRect before = m_desktop;
        while (!m_lost && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ConfigureNotify
                && event.xconfigure.window == DefaultRootWindow(m_display))
                m_desktop = QRect(0, 0, event.xconfigure.width, event.xconfigure.height);
        }
        if (brokeNow())
            return;
        if (m_desktop != before)
            emit desktopChanged();
    }

    void reconnect()
    {
        const QRect before = m_desktop;
        // A display that is not there yet is tried again later, without a word.
        if (!open())
            return;
        m_reconnectTimer.stop();
        m_away = false;
        emit returned();
        if (m_desktop != before)
            emit desktopChanged();
    }

    // Always the display it was made on, also when it comes back.
    QByteArray m_displayBytes;
    Display *m_display = nullptr;
    bool m_lost = false;
    // From lost() to returned().
    bool m_away = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_reconnectTimer;
    QPoint m_position;
    QRect m_desktop;
};

} // namespace

std::unique_ptr<DesktopPointer> createX11DesktopPointer(QObject *parent)
{
    // On the xcb platform Qt's cursor is the desktop's; other platforms that show windows
    // (Wayland) have a desktop of their own, even where an X display is reachable too.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("offscreen"))
        return nullptr;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto pointer = std::make_unique<X11DesktopPointer>(parent);
    if (!pointer->open()) {
        qWarning().noquote() << QStringLiteral("DesktopPointer: cannot open the X display %1; the "
                                               "cursor is this application's own, which no one "
                                               "sees")
                                    .arg(qEnvironmentVariable("DISPLAY"));
        return nullptr;
    }
    return pointer;
}
