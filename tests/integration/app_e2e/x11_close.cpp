// Kept apart from the tests' sources: Xlib's macros (None, Status, Bool)
// clash with GoogleTest's names.
#include <X11/Xlib.h>

#include "ondrel_process.hpp"

namespace app_e2e {

bool XWindow::ask_to_close() {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(id_);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

}  // namespace app_e2e
