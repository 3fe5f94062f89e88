#include "xclient.h"

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>

namespace XClient {

bool sendCloseRequest(const QString &display, unsigned long window)
{
    Display *dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

} // namespace XClient
