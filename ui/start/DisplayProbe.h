// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

struct xcb_connection_t;

namespace ui::start {

/// Whether the X display that Qt is about to reach answers, asked before
/// QApplication, which aborts the program when its platform cannot start.
/// Asks only when Qt would take X11: its default or -platform/QT_QPA_PLATFORM
/// "xcb", and no Wayland display beside. Any other platform (offscreen,
/// minimal, wayland, ...) is Qt's own business.
///
/// Holds its connection until it goes: an X server left without clients
/// resets, and a reset between this probe and Qt's own connection would drop
/// Qt's. Let it go once the application exists.
class DisplayProbe {
public:
    DisplayProbe(int argc, const char* const argv[]);
    ~DisplayProbe();

    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    /// Qt would take X11 and no X display answers.
    bool Missing() const { return missing_; }
    /// The display asked for (-display, else DISPLAY); empty when none is named.
    const std::string& Display() const { return display_; }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };

    std::string display_;
    bool missing_ = false;
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
};

} // namespace ui::start
