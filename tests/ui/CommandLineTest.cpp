// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

using ui::start::Request;
using Fault = ui::start::WrongArgument::Fault;

// One row of the table: the arguments after the program's name, the Request that ReadCommandLine
// should give, and what FindWrongArgument should report; rows that are accepted leave wrong as
// nullopt.
struct Case {
    std::vector<const char*> arguments; ///< after the program's name
    Request expected;
    /// For a misuse: what is wrong, and with which argument.
    std::optional<std::pair<Fault, std::string>> wrong = std::nullopt;
};

// Puts "plostera" in front as argv[0], as a real process gets it, so both readers see the shape
// main receives; the vector holds the caller's pointers, so it must not outlive the texts they
// point to.
std::vector<const char*> Argv(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"plostera"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

Request Read(const std::vector<const char*>& arguments)
{
    const std::vector<const char*> argv = Argv(arguments);
    return ui::start::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Turns the reader's answer into a pair that owns a copy of the argument text, so EXPECT_EQ can
// compare it with the row's expected pair; nullopt means every argument was accepted.
std::optional<std::pair<Fault, std::string>> Wrong(const std::vector<const char*>& arguments)
{
    const std::vector<const char*> argv = Argv(arguments);
    const auto wrong = ui::start::FindWrongArgument(static_cast<int>(argv.size()), argv.data());
    if (!wrong) {
        return std::nullopt;
    }
    return std::pair{wrong->fault, std::string(wrong->argument)};
}

// Rebuilds the command line as typed, e.g. {"-platform", "offscreen"} gives "plostera -platform
// offscreen"; it is streamed after a failing expectation to name the row.
std::string Describe(const std::vector<const char*>& arguments)
{
    std::string text = "plostera";
    for (const char* argument : arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

TEST(CommandLine, AnswersItsOwnOptionsPassesQtsAndRefusesTheRest)
{
    // The rows fix the rules: of --help and --version the first given wins; a Qt option takes the
    // next argument as its value even when that looks like our option ("-stylesheet --help" runs
    // the meter); a Qt option without its value is a misuse.
    const std::vector<Case> cases = {
        {{}, Request::RunMeter},
        {{"--version"}, Request::ShowVersion},
        {{"--help"}, Request::ShowHelp},
        {{"--help", "--version"}, Request::ShowHelp},
        {{"--version", "--help"}, Request::ShowVersion},
        // Qt's options, with one dash or two, their values taken along.
        {{"-platform", "offscreen"}, Request::RunMeter},
        {{"--platform", "offscreen", "--version"}, Request::ShowVersion},
        {{"-display", ":1", "-reverse", "-style=Fusion"}, Request::RunMeter},
        {{"-stylesheet", "--help"}, Request::RunMeter}, // a value, not our option
        {{"-qwindowgeometry", "200x100+0+0", "--help"}, Request::ShowHelp},
        // Everything else, also where a value would be left over; the first
        // wrong argument is the one named.
        {{"-platform"}, Request::Misuse, std::pair{Fault::MissingValue, "-platform"}},
        {{"--bogus"}, Request::Misuse, std::pair{Fault::UnknownOption, "--bogus"}},
        {{"extra"}, Request::Misuse, std::pair{Fault::NotAnOption, "extra"}},
        {{"-h"}, Request::Misuse, std::pair{Fault::UnknownOption, "-h"}},
        {{"-v"}, Request::Misuse, std::pair{Fault::UnknownOption, "-v"}},
        {{"-"}, Request::Misuse, std::pair{Fault::NotAnOption, "-"}},
        {{"--help=full"}, Request::Misuse, std::pair{Fault::UnknownOption, "--help=full"}},
        {{"--version", "extra"}, Request::Misuse, std::pair{Fault::NotAnOption, "extra"}},
        {{"-platform", "offscreen", "COM1"}, Request::Misuse, std::pair{Fault::NotAnOption, "COM1"}},
        {{"-styleFusion"}, Request::Misuse, std::pair{Fault::UnknownOption, "-styleFusion"}},
        {{"--bogus", "--worse"}, Request::Misuse, std::pair{Fault::UnknownOption, "--bogus"}},
    };
    // Both readers run on every row, so a Misuse from ReadCommandLine and the fault from
    // FindWrongArgument cannot drift apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.arguments), c.expected) << Describe(c.arguments);
        EXPECT_EQ(Wrong(c.arguments), c.wrong) << Describe(c.arguments);
    }
}

// An argument starting with a dash is an unknown option, but a lone "-" is an operand, as is ":1";
// the argument text comes back as given.
TEST(CommandLine, LeftOverArgumentIsAnOptionOrAnOperand)
{
    EXPECT_EQ(ui::start::LeftOverArgument("-display").fault, Fault::UnknownOption);
    EXPECT_EQ(ui::start::LeftOverArgument("--sync").fault, Fault::UnknownOption);
    EXPECT_EQ(ui::start::LeftOverArgument(":1").fault, Fault::NotAnOption);
    EXPECT_EQ(ui::start::LeftOverArgument("-").fault, Fault::NotAnOption);
    EXPECT_EQ(ui::start::LeftOverArgument("--sync").argument, "--sync");
}

TEST(CommandLine, QtOptionValueIsTheLastGivenWithOneDashOrTwo)
{
    struct ValueCase {
        std::vector<const char*> arguments;
        const char* name;
        std::string value;
    };
    // When an option is given more than once, the last value wins, with either one dash or two
    // ("--platform xcb -platform minimal" gives "minimal"); an option with no value, or one not
    // given, gives an empty text.
    for (const ValueCase& c : std::vector<ValueCase>{
             {{}, "platform", ""},
             {{"-platform", "offscreen"}, "platform", "offscreen"},
             {{"--platform", "xcb", "-platform", "minimal"}, "platform", "minimal"},
             {{"-display", ":3"}, "display", ":3"},
             {{"-display", ":3"}, "platform", ""},
             {{"-platform"}, "platform", ""}, // no value to give
         }) {
        const std::vector<const char*> argv = Argv(c.arguments);
        EXPECT_EQ(ui::start::QtOptionValue(static_cast<int>(argv.size()), argv.data(), c.name), c.value)
            << Describe(c.arguments) << " " << c.name;
    }
}

} // namespace
} // namespace tests
