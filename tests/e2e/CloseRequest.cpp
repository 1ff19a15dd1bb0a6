// SPDX-License-Identifier: GPL-3.0-or-later
// x11_close_request WINDOW_ID: asks an X11 window to close, as a window
// manager does when the user clicks its close button (WM_DELETE_WINDOW).
// The end-to-end tests run on a bare X server with no window manager.
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

long AtomNamed(Display* display, const char* name)
{
    return static_cast<long>(XInternAtom(display, name, 0));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11_close_request WINDOW_ID\n");
        return 2;
    }
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "x11_close_request: no X display\n");
        return 1;
    }
    const Window window = std::stoul(argv[1], nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = static_cast<Atom>(AtomNamed(display.get(), "WM_PROTOCOLS"));
    event.xclient.format = 32;
    event.xclient.data.l[0] = AtomNamed(display.get(), "WM_DELETE_WINDOW");
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, 0, NoEventMask, &event);
    XFlush(display.get());
    return 0;
}
