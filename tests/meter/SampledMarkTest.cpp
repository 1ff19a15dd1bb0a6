// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SampledMark.h"
#include "meter/FrequencyGate.h"
#include "tests/meter/GateScript.h"
#include "tests/support/FakePort.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using readings::ReadingMark;

/// `count` stalls of `forMs`, one every `everyMs` from `fromMs` on.
std::vector<Stall> Every(double everyMs, double forMs, double fromMs, int count)
{
    std::vector<Stall> stalls;
    for (int i = 0; i < count; ++i) {
        stalls.push_back({fromMs + i * everyMs, forMs});
    }
    return stalls;
}

/// What a row expects of the mark.
enum class Mark {
    No,
    Yes,
    /// Not marked, though the reading is off: what the gate cannot see.
    Missed,
};

struct MarkRow {
    const char* name;
    double hz;
    double perMs; ///< samples a millisecond while the thread runs
    std::vector<Stall> stalls;
    Mark byTicks;     ///< with the millisecond clock only
    Mark byWindows;   ///< with the library's fine clock
    const char* note; ///< what the note says, when marked
};

/// Each row with the library's fine clock and without it.
struct MarkCase {
    MarkRow row;
    bool fineClock;
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.row.name << (c.fineClock ? " with" : " without") << " the fine clock";
}

class GateMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(GateMark, MarksWhatMayBeOffAndNothingThatIsNot)
{
    const MarkRow& row = GetParam().row;
    const SampledGate script = SampledSquareWave(row.hz, row.perMs, row.stalls);
    FakePort fake;
    ScriptPasses(fake, GetParam().fineClock ? script.passes : WithoutFineClock(script.passes));
    FrequencyGate gate(fake);

    const std::int32_t count = gate.Measure([] {}).hz;
    const ReadingMark& mark = gate.LastReading().mark;

    const Mark expected = GetParam().fineClock ? row.byWindows : row.byTicks;
    EXPECT_EQ(mark.marked, expected == Mark::Yes)
        << "count " << count << " of " << script.rises << "; " << mark.note;
    const std::int32_t lost = script.rises - count;
    if (mark.marked) {
        EXPECT_NE(mark.note.find(row.note), std::string::npos) << mark.note;
        EXPECT_NE(mark.note.find("může být nižší"), std::string::npos) << mark.note;
    } else if (expected == Mark::Missed) {
        EXPECT_GT(99 * lost, count) << "a reading off by 1 % or less is no miss";
    } else {
        EXPECT_EQ(mark.note, "");
        // A reading drawn as good is good: it lost no count, or no more
        // than 1 % of it.
        EXPECT_TRUE(lost == 0 || 99 * std::abs(lost) <= count) << "count " << count << " of " << script.rises;
    }
}

const MarkRow kMarkRows[] = {
    // The gate's thread stopped (SIGSTOP) for 0.95 s at the start of a gate.
    {"StoppedAtTheStartAt50Hz", 50, 20, {{0.5, 950}}, Mark::Yes, Mark::Yes, "přerušeno celkem na 950 ms"},
    {"StoppedAtTheStartAt1kHz", 1000, 20, {{0.5, 950}}, Mark::Yes, Mark::Yes, "(nejdelší přerušení 950 ms)"},
    {"StoppedInTheMiddleAt50Hz", 50, 20, {{30, 950}}, Mark::Yes, Mark::Yes, "950 ms"},
    // A steady line: a gate mostly away has no right to say so...
    {"SteadyLineMostlyAway", 0, 20, {{20, 950}}, Mark::Yes, Mark::Yes, "950 ms"},
    {"SteadyLineAwayAThird", 0, 20, {{300, 400}}, Mark::Yes, Mark::Yes, "400 ms"},
    // ...a gate that ran, even one that a busy machine sliced, has.
    {"SteadyLineRan", 0, 20, {}, Mark::No, Mark::No, ""},
    {"SteadyLineSliced", 0, 20, Every(8, 4, 2, 124), Mark::No, Mark::No, ""},
    {"SteadyLineAwayAQuarter", 0, 20, {{100, 250}}, Mark::No, Mark::No, ""},
    // 4 Hz reads 3 when a stall swallows a high phase: the rate the gate saw
    // while present (3 in 850 ms) has phases short enough to fit.
    {"FourHertzPhaseSwallowed", 4, 20, {{210, 150}}, Mark::Yes, Mark::Yes, "150 ms"},
    // Slow signals: an absence shorter than a phase cannot hide a rise.
    {"OneHertzSliced", 1, 20, Every(8, 4, 2, 124), Mark::No, Mark::No, ""},
    {"FiftyHertzRan", 50, 20, {}, Mark::No, Mark::No, ""},
    {"FiftyHertzNineMsAway", 50, 20, {{300, 9}}, Mark::No, Mark::No, ""},
    {"FiftyHertzElevenMsAway", 50, 20, {{300, 11}}, Mark::Yes, Mark::Yes, "11 ms"},
    {"FourFortyHertzSliced", 440, 200, Every(8, 4, 2, 124), Mark::Yes, Mark::Yes,
     "(nejdelší přerušení 4,0 ms)"},
    // The gaps at the gate's ends lose every rise in them: a slow signal's
    // one rise of the second, after the last sample, or the first 30 ms.
    {"OneHertzRiseAfterTheLastSample", 1, 20, {{870, 130}}, Mark::Yes, Mark::Yes, "130 ms"},
    {"OneHertzShortEnd", 1, 20, {{999.5, 0.5}}, Mark::No, Mark::No, ""},
    {"FiftyHertzLateStart", 50, 20, {{0, 30}}, Mark::Yes, Mark::Yes, "30 ms"},
    // The kernel's real-time limit: the gate's last 50 ms lost.
    {"HoleAtTheEndAt1kHz", 1000, 20, {{950, 50}}, Mark::Yes, Mark::Yes, "celkem na 50 ms"},
    // Losses within 1 % of the reading leave it as good.
    {"OneKilohertzTwoShortHoles", 1000, 20, {{100, 2}, {500, 2}}, Mark::No, Mark::No, ""},
    {"TenKilohertzOneMsAway", 10000, 100, {{300, 1}}, Mark::No, Mark::No, ""},
    // Stalls shorter than a tick: the clock shows none, the passes do.
    {"TenKilohertzSubMillisecondStalls", 10000, 200, Every(10, 0.23, 3.1, 80), Mark::Yes, Mark::Yes,
     "(nejdelší přerušení 230 µs)"},
    {"TenKilohertzFewSubMillisecondStalls", 10000, 200, Every(100, 0.23, 3.1, 8), Mark::No, Mark::No, ""},
    {"HundredKilohertzTickStalls", 100000, 500, Every(3, 0.05, 1.3, 300), Mark::Yes, Mark::Yes, "50 µs"},
    // Three stalls of 20 µs a tick cannot hide a 50 µs phase; a tick tells
    // only their sum, and so marks what the fine clock leaves good.
    {"ShortStallsAt10kHz", 10000, 1000, Every(0.3, 0.02, 2.1, 400), Mark::Yes, Mark::No, "celkem na 8,0 ms"},
    // A stall alike in every tick leaves no tick busier than another: only
    // the fine clock sees it.
    {"SameStallEveryTickAt100kHz", 100000, 500, Every(1, 0.03, 0.4, 1000), Mark::Missed, Mark::Yes,
     "(nejdelší přerušení 30 µs)"},
    // Samples too sparse for the signal: a phase shorter than two passes
    // may fall between two samples; a faster signal shows as a slower one.
    {"AliasedTooSparse", 700, 1, {}, Mark::Yes, Mark::Yes, "příliš řídké (vzorek jednou za 1,0 ms)"},
    {"OnePassAPhase", 9000, 20, {}, Mark::Yes, Mark::Yes, "vzorek jednou za 50 µs"},
    {"TwoAndAHalfPassesAPhase", 4000, 20, {}, Mark::No, Mark::No, ""},
};

std::vector<MarkCase> MarkCases()
{
    std::vector<MarkCase> cases;
    for (const bool fineClock : {false, true}) {
        for (const MarkRow& row : kMarkRows) {
            cases.push_back({row, fineClock});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SampledMark, GateMark, ::testing::ValuesIn(MarkCases()),
                         [](const ::testing::TestParamInfo<MarkCase>& c) {
                             return std::string(c.param.row.name) +
                                    (c.param.fineClock ? "_FineClock" : "_Ticks");
                         });

// The note names the absences that cost counts, and only those: at 60 Hz a
// 200 µs gap after the last sample may hide a rise, a 4 ms one between two
// samples cannot (a phase lasts 8.3 ms), so it is not "the longest".
TEST(SampledMark, NoteNamesOnlyTheAbsencesThatCostCounts)
{
    meter::Absences absences;
    absences.SetSampling(10'000'000, 50);
    absences.Add(4'000'000);
    absences.AddAtEnd(200'000);

    const meter::Absences::Costly costly = absences.CostlyAt(60);
    EXPECT_EQ(costly.totalNs, 200'000);
    EXPECT_EQ(costly.longestNs, 200'000);

    const readings::ReadingMark mark = meter::SampledMark::For(60, absences);
    ASSERT_TRUE(mark.marked);
    EXPECT_NE(mark.note.find("celkem na 200 µs (nejdelší přerušení 200 µs)"), std::string::npos) << mark.note;
}

TEST(SampledMark, GateThatTookNoSampleIsMarked)
{
    FakePort fake;
    ScriptPasses(fake, {{1000, 1}});
    FrequencyGate gate(fake);

    ASSERT_EQ(gate.Measure([] {}).hz, 0);
    EXPECT_TRUE(gate.LastReading().mark.marked);
    EXPECT_NE(gate.LastReading().mark.note.find("po celou dobu"), std::string::npos);
}

TEST(SampledMark, NextGateStartsWithoutTheLastOnesGaps)
{
    FakePort fake;
    FrequencyGate gate(fake);
    ScriptPasses(fake, SampledSquareWave(1000, 20, {{500, 100}}).passes);
    gate.Measure([] {});
    ASSERT_TRUE(gate.LastReading().mark.marked);

    ScriptPasses(fake, SampledSquareWave(1000, 20, {}).passes);
    gate.Measure([] {});

    EXPECT_FALSE(gate.LastReading().mark.marked) << gate.LastReading().mark.note;
}

} // namespace
} // namespace tests
