// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace ui {

/// What the command line asks of the program. The meter itself takes no
/// arguments; it answers --help and --version, and lets through the options
/// Qt reads for itself (-platform, -display, -style, ...), so that a desktop
/// or a test can still choose the platform as for any Qt program.
enum class Request {
    RunMeter,    ///< no arguments of ours: the meter as always
    ShowHelp,    ///< --help: usage on standard output, exit 0
    ShowVersion, ///< --version: the version record, exit 0
    Misuse,      ///< anything else: usage on standard error, exit 2
};

/// Reads the arguments without touching Qt, the display or the Port library,
/// so that --help, --version and a mistyped argument need none of them.
Request ReadCommandLine(int argc, const char* const argv[]);

/// The usage text, one option a line.
std::string_view Usage();

inline constexpr int kExitMisuse = 2;

} // namespace ui
