#include "x11connection.h"

#include <mutex>
#include <set>

#include <X11/Xlib.h>

namespace {

// Xlib calls the process-wide handler first and then the connection's own exit function, which
// for ours returns instead of exiting. The handler is shared with every other Xlib user of the
// process, so it hands connections that are not ours to the one it replaced. Xlib may call it
// from any thread that uses a connection, and again from inside XCloseDisplay.
std::recursive_mutex ownMutex;
std::set<Display *> own;
XIOErrorHandler previousHandler = nullptr;

int ioError(Display *display)
{
    {
        const std::lock_guard<std::recursive_mutex> lock(ownMutex);
        if (own.count(display) > 0)
            return 0;
    }
    return previousHandler ? previousHandler(display) : 0;
}

} // namespace

namespace X11Connection {

Display *open(const char *name, LostFunction lost, void *data)
{
    Display *display = XOpenDisplay(name && *name ? name : nullptr);
    if (!display)
        return nullptr;
    XSetIOErrorExitHandler(display, lost, data);
    const std::lock_guard<std::recursive_mutex> lock(ownMutex);
    static bool installed = false;
    if (!installed) {
        previousHandler = XSetIOErrorHandler(ioError);
        installed = true;
    }
    own.insert(display);
    return display;
}

void close(Display *display)
{
    if (!display)
        return;
    // Still ours while it closes: a server that goes away just then must not end the process. The
    // lock is held until the address is forgotten, which a new connection may then reuse.
    const std::lock_guard<std::recursive_mutex> lock(ownMutex);
    XCloseDisplay(display);
    own.erase(display);
}

} // namespace X11Connection
