// The pointer through Qt: its cursor and its screens, on whatever platform Qt runs.

#include "desktoppointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

class QtDesktopPointer : public DesktopPointer
{
public:
    explicit QtDesktopPointer(QObject *parent)
        : DesktopPointer(parent)
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app)
            return;
        connect(app, &QGuiApplication::primaryScreenChanged, this, &DesktopPointer::desktopChanged);
        for (QScreen *screen : QGuiApplication::screens())
            connect(screen, &QScreen::virtualGeometryChanged, this,
                    &DesktopPointer::desktopChanged);
    }

    QPoint position() override { return QCursor::pos(); }

    void moveTo(QPoint target) override { QCursor::setPos(onDesktop(target, desktop())); }

    QRect desktop() override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->virtualGeometry() : QRect();
    }

    bool available() const override { return true; }
};

} // namespace

std::unique_ptr<DesktopPointer> createQtDesktopPointer(QObject *parent)
{
    return std::make_unique<QtDesktopPointer>(parent);
}
