// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ui {
namespace {

// The options QApplication and its X11 platform read themselves, as their
// documentation lists them; Qt takes each with one dash or two.
// Whatever Qt does not take up is still refused once QApplication has read
// its own (see main).
constexpr std::array<std::string_view, 16> kQtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet",
    // X11 only
    "display", "geometry", "title", "icon", "name", "visual"};
constexpr std::array<std::string_view, 5> kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};
constexpr std::array<std::string_view, 3> kQtOptionsWithJoinedValue{
    "style=", "stylesheet=", "qmljsdebugger="};

template <std::size_t N> bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool HasJoinedValue(std::string_view name)
{
    return std::any_of(kQtOptionsWithJoinedValue.begin(), kQtOptionsWithJoinedValue.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

/// The option's name without its one or two leading dashes; empty when the
/// argument is no option.
std::string_view OptionName(std::string_view argument)
{
    if (!argument.starts_with('-')) {
        return {};
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

} // namespace

Request ReadCommandLine(int argc, const char* const argv[])
{
    Request request = Request::RunMeter;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const std::string_view name = OptionName(argument);
        if (argument == "--help") {
            request = request == Request::RunMeter ? Request::ShowHelp : request;
        } else if (argument == "--version") {
            request = request == Request::RunMeter ? Request::ShowVersion : request;
        } else if (IsOneOf(name, kQtOptionsWithValue)) {
            if (++i == argc) {
                return Request::Misuse;
            }
        } else if (!IsOneOf(name, kQtFlags) && !HasJoinedValue(name)) {
            return Request::Misuse;
        }
    }
    return request;
}

std::string_view Usage()
{
    return "Usage: plostera [--help | --version]\n"
           "Measures the frequency of the signal on a serial port's CTS input and shows it\n"
           "in a window; plostera-demo does the same on a simulated signal.\n"
           "\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style, ...) are accepted as by any Qt\n"
           "program. See plostera(1).\n";
}

} // namespace ui
