// Key capture without a desktop to listen to: the keys this application's own windows receive.

#include "globalkeyboardbackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include "keysymbols.h"

namespace {

class ApplicationKeyFilter : public QObject
{
public:
    explicit ApplicationKeyFilter(GlobalKeyboardBackend::KeyHandler handler)
        : m_handler(std::move(handler))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // A key event reaches the window first and then travels through its widgets; taking it
        // at the window reports every key exactly once.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Held keys repeat their press, as on the desktop sources; the one release comes at the
        // end.
        if (type == QEvent::KeyRelease && keyEvent->isAutoRepeat())
            return false;
        unsigned int code = KeySymbols::fromQtKey(keyEvent->key());
        if (code == 0)
            code = keyEvent->nativeVirtualKey();
        m_handler(code, type == QEvent::KeyPress);
        return false;
    }

private:
    GlobalKeyboardBackend::KeyHandler m_handler;
};

class ApplicationKeyboardBackend : public GlobalKeyboardBackend
{
public:
    explicit ApplicationKeyboardBackend(QObject *context)
        : m_context(context)
    { }
    ~ApplicationKeyboardBackend() override { stop(); }

    bool start(const KeyHandler &handler) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return false;
        m_filter = new ApplicationKeyFilter(handler);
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

private:
    QObject *m_context;
    QPointer<ApplicationKeyFilter> m_filter;
};

} // namespace

std::unique_ptr<GlobalKeyboardBackend> createApplicationKeyboardBackend(QObject *context)
{
    return std::make_unique<ApplicationKeyboardBackend>(context);
}
