// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tests {
namespace {

using ui::Request;

struct Case {
    std::vector<const char*> arguments; ///< after the program's name
    Request expected;
};

Request Read(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"plostera"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ui::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
}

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
        // Everything else, also where a value would be left over.
        {{"-platform"}, Request::Misuse},
        {{"--bogus"}, Request::Misuse},
        {{"extra"}, Request::Misuse},
        {{"-h"}, Request::Misuse},
        {{"-v"}, Request::Misuse},
        {{"-"}, Request::Misuse},
        {{"--help=full"}, Request::Misuse},
        {{"--version", "extra"}, Request::Misuse},
        {{"-platform", "offscreen", "COM1"}, Request::Misuse},
        {{"-styleFusion"}, Request::Misuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.arguments), c.expected) << Describe(c.arguments);
    }
}

} // namespace
} // namespace tests
