// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingMark.h"
#include "meter/ClockSteps.h"
#include "meter/FrequencyGate.h"
#include "tests/meter/GateScript.h"
#include "tests/support/FakePort.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using meter::ReadingMark;
using Gap = std::pair<port::ElapsedMs, port::ElapsedMs>;

/// A line that changes level at every sample, sampled `perMs` times in each
/// millisecond of the gate, except in the gaps: a gap {from, to} is a clock
/// that reads `from` at one sample and `to` at the next. `perMs` samples a
/// millisecond count about 500 × perMs rises a second.
std::vector<Pass> Toggling(int perMs, const std::vector<Gap>& gaps)
{
    std::vector<Pass> passes;
    for (port::ElapsedMs t = 0; t < FrequencyGate::kGateMs; ++t) {
        bool away = false;
        for (const Gap& gap : gaps) {
            away = away || (t > gap.first && t < gap.second);
        }
        for (int i = 0; i < perMs && !away; ++i) {
            passes.push_back({t, static_cast<port::LineSample>(passes.size() % 2)});
        }
    }
    return passes;
}

struct MarkRow {
    const char* name;
    int perMs;
    std::vector<Gap> gaps;
    bool marked;
    const char* awayText; // what the note says, when marked
};

class GateMark : public ::testing::TestWithParam<MarkRow> {};

TEST_P(GateMark, MarksAReadingWhoseGapsCouldHideMoreThanOneCount)
{
    const MarkRow& row = GetParam();
    FakePort fake;
    ScriptPasses(fake, Toggling(row.perMs, row.gaps));
    FrequencyGate gate(fake);

    const std::int32_t count = gate.Measure([] {});
    const ReadingMark mark = ReadingMark::For(count, gate.LastGateSteps());

    EXPECT_EQ(mark.marked, row.marked) << "count " << count;
    if (row.marked) {
        EXPECT_NE(mark.note.find(row.awayText), std::string::npos) << mark.note;
        EXPECT_NE(mark.note.find("může být nižší"), std::string::npos) << mark.note;
    } else {
        EXPECT_EQ(mark.note, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadingMark, GateMark,
    ::testing::Values(
        // The clock's own ticks prove nothing, however fast the signal.
        MarkRow{"TicksOnlyAt10kHz", 20, {}, false, ""}, MarkRow{"TicksOnlyAt1kHz", 2, {}, false, ""},
        // The kernel's real-time limit: the gate's last 50 ms lost.
        MarkRow{"HoleAtTheEndAt1kHz", 2, {{950, 1000}}, true, "nejméně na 49 ms (nejdelší přerušení 49 ms)"},
        MarkRow{"HoleAtTheStart", 2, {{0, 30}}, true, "nejméně na 29 ms"},
        // A 2 ms step proves 1 ms: worth one count at 1 kHz, not more...
        MarkRow{"OneTwoMsStepAt1kHz", 2, {{100, 102}}, false, ""},
        MarkRow{"TwoTwoMsStepsAt1kHz", 2, {{100, 102}, {500, 502}}, true, "nejméně na 2 ms"},
        // ...and ten at 10 kHz.
        MarkRow{"OneTwoMsStepAt10kHz", 20, {{100, 102}}, true, "nejméně na 1 ms"},
        // At 500 Hz a phase lasts 1 ms: shorter absences cannot hide one.
        MarkRow{"ManyTwoMsStepsAt500Hz", 1, {{100, 102}, {200, 202}, {300, 302}, {400, 402}}, false, ""},
        MarkRow{"ThreeMsAwayAt500Hz", 1, {{100, 104}}, true, "nejméně na 3 ms"},
        // Slices of a busy machine: many short absences add up.
        MarkRow{"ScatteredSlicesAt1kHz", 2, {{100, 104}, {300, 305}, {700, 703}}, true, "nejméně na 9 ms"}),
    [](const ::testing::TestParamInfo<MarkRow>& row) { return row.param.name; });

TEST(ReadingMark, SteadyLineIsNeverMarked)
{
    FakePort fake;
    ScriptPasses(fake, {{0, 0}, {1, 0}, {700, 0}, {999, 0}});
    FrequencyGate gate(fake);

    const std::int32_t count = gate.Measure([] {});

    ASSERT_EQ(count, 0);
    EXPECT_EQ(gate.LastGateSteps().LongestAwayMs(), 698);
    EXPECT_FALSE(ReadingMark::For(count, gate.LastGateSteps()).marked);
}

TEST(ReadingMark, NextGateStartsWithoutTheLastOnesGaps)
{
    FakePort fake;
    FrequencyGate gate(fake);
    ScriptPasses(fake, Toggling(2, {{500, 600}}));
    ASSERT_TRUE(ReadingMark::For(gate.Measure([] {}), gate.LastGateSteps()).marked);

    ScriptPasses(fake, Toggling(2, {}));
    const std::int32_t count = gate.Measure([] {});

    EXPECT_EQ(gate.LastGateSteps().LongestAwayMs(), 0);
    EXPECT_FALSE(ReadingMark::For(count, gate.LastGateSteps()).marked);
}

TEST(ReadingMark, NoteInTheUsersLanguage)
{
    FakePort fake;
    FrequencyGate gate(fake);
    ScriptPasses(fake, Toggling(2, {{950, 1000}}));
    const std::int32_t count = gate.Measure([] {});
    struct Case {
        const char* locale;
        const char* note;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8",
               "The measurement was interrupted for at least 49 ms in all (the longest interruption "
               "49 ms), so the reading may be lower than the true frequency."},
          Case{"cs_CZ.UTF-8",
               "Měření bylo přerušeno celkem nejméně na 49 ms (nejdelší přerušení 49 ms). Údaj "
               "proto může být nižší než skutečná frekvence."}}) {
        UserLocale locale(c.locale);
        EXPECT_EQ(ReadingMark::For(count, gate.LastGateSteps()).note, c.note) << c.locale;
    }
}

TEST(ClockSteps, ClockGoneWildStaysInsideTheGate)
{
    meter::ClockSteps steps;
    steps.Note(0, 1'000'000);
    steps.Note(500, 3); // backwards: no absence proven
    steps.Note(-2'000'000'000, 5);

    EXPECT_EQ(steps.LongestAwayMs(), 999);
    EXPECT_EQ(steps.AwayMsLongerThanHalfPeriod(1000), 2 * 999);
}

} // namespace
} // namespace tests
