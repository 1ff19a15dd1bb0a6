// SPDX-License-Identifier: GPL-3.0-or-later
// A gate whose port was switched while it ran mixed two signals: its reading
// is kept as marked, in the user's language, unless its gate marked it
// already; the rule changes nothing else of the reading.
#include "meter/SwitchedPortMark.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tests {
namespace {

using meter::SwitchedPortMark;
using readings::ComPort;
using readings::Reading;
using readings::ReadingMark;
using readings::ReadingMethod;

constexpr const char* kCzechNote = "Během brány se přepnul port: údaj mísí dva signály.";
constexpr const char* kEnglishNote = "The port was switched during the gate: the reading mixes two signals.";
constexpr const char* kGatesNote = "Port se přepnul: COM2 se počítal jen do 500 ms.";

Reading Of(std::int32_t hz, ReadingMethod method, ReadingMark mark)
{
    return Reading{hz,
                   method,
                   std::move(mark),
                   "Port dává správně nejvýš 20 kHz.",
                   20'000,
                   readings::PreciseFrequency{hz + 0.25, 0.001}};
}

TEST(SwitchedPortMark, MarksOnlyAnUnmarkedReadingOfASwitchedGateAndKeepsTheRest)
{
    const UserLocale czech("C");
    struct Case {
        const char* name;
        ComPort startedOn;
        ComPort endedOn;
        Reading given;
        ReadingMark expected;
    };
    for (const Case& c : {
             Case{"switched, counted",
                  ComPort::COM2,
                  ComPort::COM1,
                  Of(440, ReadingMethod::Counted, {}),
                  {true, kCzechNote}},
             Case{"switched, sampled",
                  ComPort::COM1,
                  ComPort::COM2,
                  Of(50, ReadingMethod::Sampled, {}),
                  {true, kCzechNote}},
             Case{"switched, marked by its gate",
                  ComPort::COM2,
                  ComPort::COM1,
                  Of(50, ReadingMethod::Counted, {true, kGatesNote}),
                  {true, kGatesNote}},
             Case{"not switched, counted",
                  ComPort::COM1,
                  ComPort::COM1,
                  Of(440, ReadingMethod::Counted, {}),
                  {}},
             Case{"not switched, marked",
                  ComPort::COM2,
                  ComPort::COM2,
                  Of(12, ReadingMethod::Sampled, {true, "x"}),
                  {true, "x"}},
             Case{
                 "not switched, no port", ComPort::COM2, ComPort::COM2, Of(0, ReadingMethod::NoPort, {}), {}},
             Case{"not switched, blind", ComPort::COM1, ComPort::COM1, Of(0, ReadingMethod::Blind, {}), {}},
         }) {
        SCOPED_TRACE(c.name);
        const Reading judged = SwitchedPortMark::Applied(c.given, c.startedOn, c.endedOn);
        EXPECT_EQ(judged.mark.marked, c.expected.marked);
        EXPECT_EQ(judged.mark.note, c.expected.note);
        EXPECT_EQ(judged.hz, c.given.hz);
        EXPECT_EQ(judged.method, c.given.method);
        EXPECT_EQ(judged.caveat, c.given.caveat);
        EXPECT_EQ(judged.limitHz, c.given.limitHz);
        // Timed across two signals, the rises give the frequency of neither.
        EXPECT_EQ(judged.precise.has_value(), c.startedOn == c.endedOn);
    }
}

TEST(SwitchedPortMark, AReadingThatMeasuredNothingStaysOneOfItsMethod)
{
    // A gate with no port open, or on a port blind to CTS, measured nothing
    // whichever port it ended on: the mark never makes its 0 a measured value.
    for (const ReadingMethod method : {ReadingMethod::NoPort, ReadingMethod::Blind}) {
        SCOPED_TRACE(static_cast<int>(method));
        const Reading judged = SwitchedPortMark::Applied(Of(0, method, {}), ComPort::COM2, ComPort::COM1);
        EXPECT_EQ(judged.method, method);
        EXPECT_EQ(judged.hz, 0);
    }
}

TEST(SwitchedPortMark, TheNoteIsInTheUsersLanguage)
{
    for (const auto& [locale, note] : {std::pair{"cs_CZ.UTF-8", kCzechNote}, std::pair{"C", kCzechNote},
                                       std::pair{"en_GB.UTF-8", kEnglishNote}}) {
        SCOPED_TRACE(locale);
        const UserLocale user(locale);
        const Reading judged =
            SwitchedPortMark::Applied(Of(440, ReadingMethod::Counted, {}), ComPort::COM1, ComPort::COM2);
        EXPECT_EQ(judged.mark.note, note);
        EXPECT_EQ(judged.Note(), judged.caveat + " " + note) << "the port's caveat first, then the mark";
    }
}

} // namespace
} // namespace tests
