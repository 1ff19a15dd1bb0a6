// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/DisplayProbe.h"

#include "ui/start/CommandLine.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace ui::start {
namespace {

std::string_view Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/// Whether Qt would start its X11 platform: the first of the platforms named
/// ("xcb", "wayland;xcb", "offscreen:fontengine=freetype", ...), or, with
/// none named, Qt's default here, unless a Wayland display may take its place.
bool TakesX11(int argc, const char* const argv[])
{
    std::string_view platform = QtOptionValue(argc, argv, "platform");
    if (platform.empty()) {
        platform = Environment("QT_QPA_PLATFORM");
    }
    if (platform.empty()) {
        return Environment("WAYLAND_DISPLAY").empty();
    }
    return platform.substr(0, platform.find_first_of(";:")) == "xcb";
}

} // namespace

void DisplayProbe::Disconnect::operator()(xcb_connection_t* connection) const
{
    xcb_disconnect(connection);
}

DisplayProbe::DisplayProbe(int argc, const char* const argv[])
{
    if (!TakesX11(argc, argv)) {
        return;
    }
    display_ = QtOptionValue(argc, argv, "display");
    if (display_.empty()) {
        display_ = Environment("DISPLAY");
    }
    if (display_.empty()) {
        missing_ = true;
        return;
    }
    // xcb_connect gives a connection object even when it fails; it is freed
    // by xcb_disconnect all the same.
    connection_.reset(xcb_connect(display_.c_str(), nullptr));
    missing_ = xcb_connection_has_error(connection_.get()) != 0;
}

DisplayProbe::~DisplayProbe() = default;

} // namespace ui::start
