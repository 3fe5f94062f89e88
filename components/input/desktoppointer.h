#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

// The desktop's pointer as the cursor components read and move it, and the desktop it moves on.
//
// Where this application's windows are on an X display (Qt's xcb platform), Qt's cursor and
// screens serve. Where Qt shows no windows (the offscreen platform, which the runner uses so that
// Qt holds no X connection) and DISPLAY names a display, a connection of its own to that display
// serves, so that the pointer the user sees is the one read and moved. That display may go away:
// lost() tells it once, and until returned() nothing is sent to it; position() and desktop() keep
// what they last knew and moveTo() does nothing. It is looked for again every few seconds.
// Without either (no display at all), Qt's cursor of the platform in use, which may be a private
// one that no one sees.
class DesktopPointer : public QObject
{
    Q_OBJECT
public:
    static std::unique_ptr<DesktopPointer> create(QObject *parent = nullptr);

    // Where the pointer is, in desktop coordinates.
    virtual QPoint position() = 0;
    // Moves the pointer to target, brought onto the desktop first.
    virtual void moveTo(QPoint target) = 0;
    // The virtual desktop; empty when it was never known.
    virtual QRect desktop() = 0;
    // False from lost() to returned().
    virtual bool available() const = 0;

    // target on the desktop: far-away positions are brought to its edge. The window system
    // clamps positions off the screens anyway, but some take only 16-bit coordinates (X11 wraps
    // 65636 round to 100). An empty desktop leaves target as it is.
    static QPoint onDesktop(QPoint target, const QRect &desktop);

signals:
    void lost();
    void returned();
    void desktopChanged();

protected:
    using QObject::QObject;
};

// For the platform files: the pointer on a display of its own, or null where Qt's serves (see
// above) or this build has no X11; and Qt's cursor and screens.
std::unique_ptr<DesktopPointer> createX11DesktopPointer(QObject *parent);
std::unique_ptr<DesktopPointer> createQtDesktopPointer(QObject *parent);
