// Capture without a desktop to listen to: the keys and pointer events this application's own
// windows receive.

#include "globalkeyboardbackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>

#include <cstdlib>

#include "keysymbols.h"

namespace {

class ApplicationKeyFilter : public QObject
{
public:
    ApplicationKeyFilter(GlobalKeyboardBackend::KeyHandler keys,
                         GlobalKeyboardBackend::PointerHandler pointer)
        : m_handler(std::move(keys))
        , m_pointer(std::move(pointer))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // An event reaches the window first and then travels through its widgets; taking it at
        // the window reports it exactly once.
        if (!watched->isWindowType())
            return false;
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress
            || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
            pointerEvent(static_cast<QMouseEvent *>(event));
            return false;
        }
        if (type == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent *>(event));
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Held keys repeat their press, as on the desktop sources; the one release comes at the
        // end.
        if (type == QEvent::KeyRelease && keyEvent->isAutoRepeat())
            return false;
        unsigned int code = KeySymbols::fromQtKey(keyEvent->key());
        if (code == 0)
            code = keyEvent->nativeVirtualKey();
        KeyInput key;
        key.code = code;
        key.pressed = type == QEvent::KeyPress;
        // A key released while another window had the focus is never seen here: the event's own
        // flags are what holds. Platforms differ on whether a modifier key's own event includes
        // its modifier, so that bit is set from the key.
        key.repeat = keyEvent->isAutoRepeat();
        Qt::KeyboardModifiers modifiers = keyEvent->modifiers()
            & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const Qt::KeyboardModifier own = KeySymbols::modifierOf(keyEvent->key());
        if (own != Qt::NoModifier)
            modifiers.setFlag(own, key.pressed);
        key.modifiers = modifiers;
        // Control characters (Ctrl+A, Return, Escape) are not typed text.
        const QString text = keyEvent->text();
        if (key.pressed && !text.isEmpty() && text.at(0).isPrint())
            key.text = text;
        m_handler(key);
        return false;
    }

private:
    void pointerEvent(const QMouseEvent *event)
    {
        PointerInput input;
        const QPoint position = event->globalPos();
        input.x = position.x();
        input.y = position.y();
        if (event->type() != QEvent::MouseMove) {
            switch (event->button()) {
            case Qt::LeftButton:
                input.button = 1;
                break;
            case Qt::MiddleButton:
                input.button = 2;
                break;
            case Qt::RightButton:
                input.button = 3;
                break;
            default:
                return;
            }
            input.pressed = event->type() != QEvent::MouseButtonRelease;
        }
        m_pointer(input);
    }

    // One step of a wheel is 120 eighths of a degree; finer wheels add up to whole steps.
    void wheelEvent(const QWheelEvent *event)
    {
        const QPoint position = event->globalPosition().toPoint();
        m_wheelRest += event->angleDelta();
        const struct
        {
            int steps;
            int positive;
            int negative;
        } axes[] = { { m_wheelRest.y() / 120, 4, 5 }, { m_wheelRest.x() / 120, 6, 7 } };
        m_wheelRest -= QPoint(axes[1].steps * 120, axes[0].steps * 120);
        for (const auto &axis : axes) {
            for (int i = 0; i < std::abs(axis.steps); ++i) {
                PointerInput input { position.x(), position.y(),
                                     axis.steps > 0 ? axis.positive : axis.negative, true };
                m_pointer(input);
                input.pressed = false;
                m_pointer(input);
            }
        }
    }

    GlobalKeyboardBackend::KeyHandler m_handler;
    GlobalKeyboardBackend::PointerHandler m_pointer;
    QPoint m_wheelRest;
};

class ApplicationKeyboardBackend : public GlobalKeyboardBackend
{
public:
    explicit ApplicationKeyboardBackend(QObject *context)
        : m_context(context)
    { }
    ~ApplicationKeyboardBackend() override { stop(); }

    bool start(const KeyHandler &keys, const PointerHandler &pointer,
               const DisplayHandler &) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return false;
        m_filter = new ApplicationKeyFilter(keys, pointer);
        m_filter->setParent(m_context);
        app->installEventFilter(m_filter);
        return true;
    }

    void stop() override
    {
        if (!m_filter)
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(m_filter);
        // We may be inside the filter right now.
        m_filter->deleteLater();
        m_filter = nullptr;
    }

    QString source() const override { return QStringLiteral("application windows"); }
    bool desktopWide() const override { return false; }

private:
    QObject *m_context;
    QPointer<ApplicationKeyFilter> m_filter;
};

} // namespace

std::unique_ptr<GlobalKeyboardBackend> createApplicationKeyboardBackend(QObject *context)
{
    return std::make_unique<ApplicationKeyboardBackend>(context);
}
