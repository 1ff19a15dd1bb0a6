// SPDX-License-Identifier: GPL-3.0-or-later
// x11_clipboard: prints the X11 CLIPBOARD selection as UTF-8 text, as a
// program pasting it would get it; exit 1 when no one owns the clipboard or
// the owner does not answer within five seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cstdio>
#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct PropertyFree {
    void operator()(unsigned char* data) const { XFree(data); }
};

constexpr int kAnswerMs = 5000;

/// Waits for the owner's SelectionNotify; false when none comes in time.
bool AwaitAnswer(Display* display, XEvent& event)
{
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == SelectionNotify) {
                return true;
            }
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (poll(&connection, 1, kAnswerMs) <= 0) {
            return false;
        }
    }
}

} // namespace

int main()
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "x11_clipboard: no X display\n");
        return 1;
    }
    Display* d = display.get();
    const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom into = XInternAtom(d, "X11_CLIPBOARD_TEXT", False);
    XConvertSelection(d, clipboard, utf8, into, requestor, CurrentTime);
    XFlush(d);
    XEvent event{};
    if (!AwaitAnswer(d, event) || event.xselection.property == None) {
        std::fprintf(stderr, "x11_clipboard: the clipboard holds no text\n");
        return 1;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, requestor, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &left,
                       &data);
    const std::unique_ptr<unsigned char, PropertyFree> text(data);
    if (text == nullptr || format != 8) {
        std::fprintf(stderr, "x11_clipboard: the clipboard holds no text\n");
        return 1;
    }
    std::fwrite(text.get(), 1, items, stdout);
    return 0;
}
