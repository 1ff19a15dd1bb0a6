// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingMark.h"
#include "meter/FrequencyGate.h"
#include "tests/meter/GateScript.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using meter::ReadingMark;

/// `count` stalls of `forMs`, one every `everyMs` from `fromMs` on.
std::vector<Stall> Every(double everyMs, double forMs, double fromMs, int count)
{
    std::vector<Stall> stalls;
    for (int i = 0; i < count; ++i) {
        stalls.push_back({fromMs + i * everyMs, forMs});
    }
    return stalls;
}

struct MarkRow {
    const char* name;
    double hz;
    double perMs; ///< samples a millisecond while the thread runs
    std::vector<Stall> stalls;
    bool marked;
    const char* note; ///< what the note says, when marked
};

void PrintTo(const MarkRow& row, std::ostream* out)
{
    *out << row.name;
}

class GateMark : public ::testing::TestWithParam<MarkRow> {};

TEST_P(GateMark, MarksWhatMayBeOffAndNothingThatIsNot)
{
    const MarkRow& row = GetParam();
    const SampledGate script = SampledSquareWave(row.hz, row.perMs, row.stalls);
    FakePort fake;
    ScriptPasses(fake, script.passes);
    FrequencyGate gate(fake);

    const std::int32_t count = gate.Measure([] {});
    const ReadingMark& mark = gate.LastReading().mark;

    EXPECT_EQ(mark.marked, row.marked) << "count " << count << " of " << script.rises << "; " << mark.note;
    if (mark.marked) {
        EXPECT_NE(mark.note.find(row.note), std::string::npos) << mark.note;
        EXPECT_NE(mark.note.find("může být nižší"), std::string::npos) << mark.note;
    } else {
        EXPECT_EQ(mark.note, "");
        // Whatever the row says, a reading drawn as good is good: it lost no
        // count, or no more than 1 % of it.
        const std::int32_t lost = script.rises - count;
        EXPECT_TRUE(lost == 0 || 99 * std::abs(lost) <= count) << "count " << count << " of " << script.rises;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadingMark, GateMark,
    ::testing::Values(
        // The gate's thread stopped (SIGSTOP) for 0.95 s at the start of a gate.
        MarkRow{"StoppedAtTheStartAt50Hz", 50, 20, {{0.5, 950}}, true, "přerušeno celkem na 950 ms"},
        MarkRow{"StoppedAtTheStartAt1kHz", 1000, 20, {{0.5, 950}}, true, "(nejdelší přerušení 950 ms)"},
        MarkRow{"StoppedInTheMiddleAt50Hz", 50, 20, {{30, 950}}, true, "950 ms"},
        // A steady line: a gate mostly away has no right to say so...
        MarkRow{"SteadyLineMostlyAway", 0, 20, {{20, 950}}, true, "950 ms"},
        MarkRow{"SteadyLineAwayAThird", 0, 20, {{300, 400}}, true, "400 ms"},
        // ...a gate that ran, even one that a busy machine sliced, has.
        MarkRow{"SteadyLineRan", 0, 20, {}, false, ""},
        MarkRow{"SteadyLineSliced", 0, 20, Every(8, 4, 2, 124), false, ""},
        MarkRow{"SteadyLineAwayAQuarter", 0, 20, {{100, 250}}, false, ""},
        // 4 Hz reads 3 when a stall swallows a high phase: the rate the gate
        // saw while present (3 in 850 ms) has phases short enough to fit.
        MarkRow{"FourHertzPhaseSwallowed", 4, 20, {{210, 150}}, true, "150 ms"},
        // Slow signals: an absence shorter than a phase cannot hide a rise.
        MarkRow{"OneHertzSliced", 1, 20, Every(8, 4, 2, 124), false, ""},
        MarkRow{"FiftyHertzRan", 50, 20, {}, false, ""},
        MarkRow{"FiftyHertzNineMsAway", 50, 20, {{300, 9}}, false, ""},
        MarkRow{"FiftyHertzElevenMsAway", 50, 20, {{300, 11}}, true, "11 ms"},
        MarkRow{"FourFortyHertzSliced", 440, 20, Every(8, 4, 2, 124), true, "(nejdelší přerušení 4,0 ms)"},
        // The kernel's real-time limit: the gate's last 50 ms lost.
        MarkRow{"HoleAtTheEndAt1kHz", 1000, 20, {{950, 50}}, true, "celkem na 50 ms"},
        // Losses within 1 % of the reading leave it as good.
        MarkRow{"OneKilohertzTwoShortHoles", 1000, 20, {{100, 2}, {500, 2}}, false, ""},
        MarkRow{"TenKilohertzOneMsAway", 10000, 100, {{300, 1}}, false, ""},
        // Stalls shorter than a tick: the clock shows none, the passes do.
        MarkRow{"TenKilohertzSubMillisecondStalls", 10000, 200, Every(10, 0.23, 3.1, 80), true,
                "(nejdelší přerušení 230 µs)"},
        MarkRow{"TenKilohertzFewSubMillisecondStalls", 10000, 200, Every(100, 0.23, 3.1, 8), false, ""},
        MarkRow{"HundredKilohertzTickStalls", 100000, 500, Every(3, 0.05, 1.3, 300), true, "50 µs"},
        // Samples too sparse for the signal: a phase shorter than two passes
        // may fall between two samples; a faster signal shows as a slower one.
        MarkRow{"AliasedTooSparse", 700, 1, {}, true, "příliš řídké (vzorek jednou za 1,0 ms)"},
        MarkRow{"OnePassAPhase", 9000, 20, {}, true, "vzorek jednou za 50 µs"},
        MarkRow{"TwoAndAHalfPassesAPhase", 4000, 20, {}, false, ""}),
    [](const ::testing::TestParamInfo<MarkRow>& row) { return std::string(row.param.name); });

TEST(ReadingMark, GateThatTookNoSampleIsMarked)
{
    FakePort fake;
    ScriptPasses(fake, {{1000, 1}});
    FrequencyGate gate(fake);

    ASSERT_EQ(gate.Measure([] {}), 0);
    EXPECT_TRUE(gate.LastReading().mark.marked);
    EXPECT_NE(gate.LastReading().mark.note.find("po celou dobu"), std::string::npos);
}

TEST(ReadingMark, NextGateStartsWithoutTheLastOnesGaps)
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
