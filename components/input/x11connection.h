#pragma once

// Connections of ours to the X display, for the X11 source files only (it names Xlib's display
// type without including Xlib, whose macros clash with Qt names).
//
// Xlib ends the process when a connection breaks (the server went away): its process-wide I/O
// error handler exits. A connection opened here breaks quietly instead: its `lost` function is
// called, on the thread that noticed, from inside the Xlib call that failed. From then on every
// request on it fails at once without reaching a server; the owner only closes it.
// Connections of others (Qt's own, where it has one) keep Xlib's behaviour.
struct _XDisplay;

namespace X11Connection {

using LostFunction = void (*)(_XDisplay *display, void *data);

// A connection to the display of that name (":0"; empty for the one DISPLAY names); null when it
// cannot be opened.
_XDisplay *open(const char *name, LostFunction lost, void *data);
// Closes a connection made by open(), broken or not.
void close(_XDisplay *display);

} // namespace X11Connection
