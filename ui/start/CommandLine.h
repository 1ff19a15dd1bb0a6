// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace ui::start {

/// What the command line asks of the program. The meter itself takes no
/// arguments; it answers --help and --version, and lets through the options
/// Qt reads for itself (-platform, -display, -style, ...), so that a desktop
/// or a test can still choose the platform as for any Qt program.
enum class Request {
    RunMeter,    ///< no arguments of ours: the meter as always
    ShowHelp,    ///< --help: usage on standard output, exit 0
    ShowVersion, ///< --version: the version record, exit 0
    Misuse,      ///< anything else: the wrong argument named on standard error, exit 2
};

/// The first argument that makes the command line a misuse, and what is
/// wrong with it.
struct WrongArgument {
    enum class Fault {
        UnknownOption, ///< "-x", "--bogus": an option neither the meter nor Qt knows
        MissingValue,  ///< "-platform" last: an option of Qt's without its value
        NotAnOption,   ///< "extra", "-": the meter takes no operands
    };
    Fault fault;
    std::string_view argument;
};

/// Reads the arguments without touching Qt, the display or the Port library,
/// so that --help, --version and a mistyped argument need none of them.
Request ReadCommandLine(int argc, const char* const argv[]);

/// The argument that makes ReadCommandLine answer Misuse; nothing when it
/// answers anything else.
std::optional<WrongArgument> FindWrongArgument(int argc, const char* const argv[]);

/// What is wrong with an argument that QApplication left over after taking
/// its own: an option this platform's Qt does not take, or an operand.
WrongArgument LeftOverArgument(std::string_view argument);

/// The value the command line gives to one of Qt's options ("platform",
/// "display"), with one dash or two; empty when it gives none. The last one
/// counts, as with Qt.
std::string_view QtOptionValue(int argc, const char* const argv[], std::string_view name);

// The texts, in Czech; translated in the context kTextContext.
inline constexpr const char* kTextContext = "ui::start::CommandLine";

/// The usage text, one option a line.
const char* Usage();

/// The line that names a wrong argument; "%1" stands for the argument.
const char* WrongArgumentText(WrongArgument::Fault fault);

/// The line beneath it that points to --help.
const char* HelpHint();

inline constexpr int kExitMisuse = 2;

} // namespace ui::start
