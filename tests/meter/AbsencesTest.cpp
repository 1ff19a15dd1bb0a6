// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/Absences.h"
#include "meter/SampleWindowDurations.h"
#include "meter/SamplesPerTick.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tests {
namespace {

using meter::Absences;
using meter::SamplesPerTick;
using meter::SampleWindowDurations;

/// The most rises a square wave of `hz` can lose in a gap of `gapNs`
/// between two samples: ceil(g f - 1/2), none while g f <= 1/2.
double MostLostIn(double gapNs, double hz)
{
    return std::max(0.0, std::ceil(gapNs * hz / 1e9 - 0.5));
}

TEST(Absences, LossBoundIsNeverBelowTheMostThatCanBeLost)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> logNs(1, 9); // 10 ns to 1 s
    std::uniform_real_distribution<double> logHz(0, 6); // 1 Hz to 1 MHz
    for (int gate = 0; gate < 200; ++gate) {
        Absences absences;
        const double passNs = 40 + gate;
        absences.SetSampling(1'000'000, passNs);
        std::vector<std::int64_t> gaps;
        for (int i = 0; i < 1 + gate % 30; ++i) {
            gaps.push_back(std::llround(std::pow(10, logNs(random))));
            absences.Add(gaps.back());
        }
        const double hz = std::pow(10, logHz(random));
        double most = 0;
        for (const std::int64_t gap : gaps) {
            most += MostLostIn(static_cast<double>(gap) + passNs, hz);
        }
        const double bound = absences.LossBound(hz);
        EXPECT_GE(bound, most) << "gate " << gate << " at " << hz << " Hz";
        // Not a uselessly loose bound: at most one rise a gap above the truth.
        EXPECT_LE(bound, most + static_cast<double>(gaps.size())) << "gate " << gate << " at " << hz << " Hz";
    }
}

struct CostRow {
    const char* name;
    std::vector<std::int64_t> gapsNs;
    double hz;
    std::int64_t costlyNs;
    std::int64_t longestNs;
};

class AbsencesCost : public ::testing::TestWithParam<CostRow> {};

TEST_P(AbsencesCost, OnlyGapsThatHoldAPhaseCost)
{
    const CostRow& row = GetParam();
    Absences absences;
    absences.SetSampling(10'000'000, 50);
    for (const std::int64_t gap : row.gapsNs) {
        absences.Add(gap);
    }
    const Absences::Costly costly = absences.CostlyAt(row.hz);
    EXPECT_EQ(costly.totalNs, row.costlyNs);
    EXPECT_EQ(costly.longestNs, row.longestNs);
    EXPECT_EQ(absences.LossBound(row.hz) > 0, row.costlyNs > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Absences, AbsencesCost,
    ::testing::Values(
        // 10 kHz: a phase is 50 µs.
        CostRow{"LongAndShortAt10kHz", {100'000, 10'000, 20'000}, 10'000, 100'000, 100'000},
        CostRow{"WellBelowAPhase", {40'000, 40'000}, 10'000, 0, 0},
        CostRow{"JustOverAPhase", {50'000}, 10'000, 50'000, 50'000},
        // 1 MHz: a phase is 500 ns, so a stall of a microsecond costs.
        CostRow{"MicrosecondAt1MHz", {1'000, 100}, 1'000'000, 1'000, 1'000},
        CostRow{"NoneAtAll", {}, 1'000'000, 0, 0}),
    [](const ::testing::TestParamInfo<CostRow>& row) { return std::string(row.param.name); });

TEST(Absences, PresentTimeIsTheGateLessItsAbsences)
{
    Absences absences;
    absences.Add(300'000'000);
    absences.Add(0);
    absences.Add(-5);
    EXPECT_EQ(absences.PresentNs(), 700'000'000);
    absences.Add(900'000'000);
    EXPECT_EQ(absences.PresentNs(), 0);
    EXPECT_EQ(absences.LongestNs(), 900'000'000);
}

TEST(Absences, GapAtAnEndCostsOnceARiseFallsInItWithAChanceOf1In100)
{
    Absences absences;
    absences.SetSampling(1'000'000, 50);
    absences.AddAtStart(100);
    absences.AddAtEnd(5'000'000); // 5 ms after the last sample
    EXPECT_EQ(absences.TotalNs(), 5'000'100);
    EXPECT_EQ(absences.LossBound(1), 0);
    EXPECT_EQ(absences.CostlyAt(1).totalNs, 0);
    EXPECT_EQ(absences.LossBound(10), 1);
    EXPECT_EQ(absences.CostlyAt(10).totalNs, 5'000'000);
    // 1 MHz: 5 000 rises in the one at the end, one in the one at the start.
    EXPECT_EQ(absences.LossBound(1'000'000), 5'000 + 1);
}

TEST(Absences, SparseSamplesLeaveAPhaseLessThanTwoPasses)
{
    Absences absences;
    absences.SetSampling(1'000'000, 1'000); // a sample a microsecond
    EXPECT_FALSE(absences.TooSparseFor(249'000));
    EXPECT_TRUE(absences.TooSparseFor(251'000));
    // A pass that can hold a whole phase loses at every sample.
    EXPECT_EQ(absences.LossBound(400'000), 0);
    EXPECT_GT(absences.LossBound(600'000), 1'000'000);
}

/// A gate's samples: `perTick[t]` of them in tick t.
SamplesPerTick Gate(const std::vector<int>& perTick)
{
    SamplesPerTick passes;
    passes.Clear();
    std::uint32_t sample = 0;
    binding::ElapsedMs last = 0;
    for (binding::ElapsedMs tick = 0; tick < SamplesPerTick::kTicks; ++tick) {
        const int here =
            static_cast<std::size_t>(tick) < perTick.size() ? perTick[static_cast<std::size_t>(tick)] : 20;
        for (int i = 0; i < here; ++i) {
            passes.Note(last, tick, sample++);
            last = tick;
        }
    }
    passes.Note(last, SamplesPerTick::kTicks, sample);
    return passes;
}

struct TickRow {
    const char* name;
    std::vector<int> perTick; ///< passes of the first ticks; 20 in the rest
    std::int64_t totalNs;
    std::int64_t longestNs;
};

class TickAbsences : public ::testing::TestWithParam<TickRow> {};

TEST_P(TickAbsences, FewerPassesThanTheBusiestTickAreAbsence)
{
    const TickRow& row = GetParam();
    const Absences absences = Gate(row.perTick).AbsencesOfGate();
    EXPECT_EQ(absences.TotalNs(), row.totalNs);
    EXPECT_EQ(absences.LongestNs(), row.longestNs);
    EXPECT_DOUBLE_EQ(absences.PassNs(), 50'000);
}

INSTANTIATE_TEST_SUITE_P(
    SamplesPerTick, TickAbsences,
    ::testing::Values(TickRow{"EveryTickFull", {}, 0, 0},
                      // Half a tick's passes missing: half a millisecond away.
                      TickRow{"HalfATick", {20, 10, 20, 15}, 750'000, 500'000},
                      // Empty ticks: one absence with the shortfall on either side.
                      TickRow{"AcrossEmptyTicks", {20, 15, 0, 0, 0, 18, 20}, 3'350'000, 3'350'000},
                      // The thread away from the start of the gate.
                      TickRow{"FromTheStart", {0, 0, 5}, 2'750'000, 2'750'000},
                      // A tick between two empty runs lends its shortfall to both.
                      TickRow{"BetweenTwoRuns", {20, 0, 10, 0, 20}, 3'000'000, 1'500'000}),
    [](const ::testing::TestParamInfo<TickRow>& row) { return std::string(row.param.name); });

TEST(SamplesPerTick, AbsenceAtTheEndEndsWithTheGate)
{
    SamplesPerTick passes;
    passes.Clear();
    passes.Note(0, 0, 0);
    passes.Note(0, 1, 10);
    passes.Note(1, SamplesPerTick::kTicks, 20);

    const Absences absences = passes.AbsencesOfGate();
    EXPECT_EQ(absences.Samples(), 20);
    EXPECT_EQ(absences.TotalNs(), 998'000'000);
}

TEST(SamplesPerTick, NothingSampledIsAGateAway)
{
    SamplesPerTick passes;
    passes.Clear();
    passes.Note(0, SamplesPerTick::kTicks, 0);

    EXPECT_EQ(passes.AbsencesOfGate().PresentNs(), 0);
}

TEST(SamplesPerTick, ClockGoneWildStaysInsideTheTable)
{
    SamplesPerTick passes;
    passes.Clear();
    passes.Note(0, 1'000'000, 5);
    passes.Note(500, 3, 6); // backwards
    passes.Note(-2'000'000'000, 5, 7);
    passes.Note(5, SamplesPerTick::kTicks, 8);

    const Absences absences = passes.AbsencesOfGate();
    EXPECT_EQ(absences.Samples(), 8);
    EXPECT_LE(absences.TotalNs(), Absences::kGateNs);
}

/// A gate of `windows` windows on the fine clock, each `windowNs` long but
/// those in `longer` (window number, extra ns), and a tail of `tailSamples`
/// samples ending at `endNs`.
SampleWindowDurations TimedGate(int windows, std::int64_t windowNs,
                                const std::vector<std::pair<int, std::int64_t>>& longer,
                                std::uint32_t tailSamples, std::int64_t endNs)
{
    FakePort fake;
    std::int64_t now = 100; // the first sample, 100 ns after TIMEINIT
    fake.fineClock = [&now] { return now; };
    SampleWindowDurations gate;
    gate.Clear();
    std::uint32_t sample = 0;
    for (int window = 0; window <= windows; ++window) {
        for (std::uint32_t i = 0; i < SampleWindowDurations::kPasses; ++i) {
            gate.Note(sample++, fake);
        }
        now += windowNs;
        for (const auto& [number, extraNs] : longer) {
            now += number == window ? extraNs : 0;
        }
    }
    sample += tailSamples;
    now = endNs;
    gate.End(sample, fake);
    return gate;
}

/// 50 ns a pass.
constexpr std::int64_t kWindowNs = 50 * SampleWindowDurations::kPasses;

TEST(SampleWindowDurations, AWindowLongerThanTheQuickestHeldAnAbsence)
{
    // A 20 µs absence in the very first window is judged against windows after it.
    const SampleWindowDurations gate = TimedGate(100, kWindowNs, {{0, 20'000}, {60, 700}}, 0, 1'000'000'000);
    ASSERT_TRUE(gate.Timed());
    const Absences absences = gate.AbsencesOfGate();

    EXPECT_DOUBLE_EQ(absences.PassNs(), 50);
    EXPECT_EQ(absences.Samples(), 101 * SampleWindowDurations::kPasses);
    EXPECT_EQ(absences.LongestNs(), 1'000'000'000 - 100 - 101 * kWindowNs - 20'700);
    // The gate's start, the two absences and the rest of the second.
    EXPECT_EQ(absences.TotalNs(), 1'000'000'000 - 101 * kWindowNs);
}

TEST(SampleWindowDurations, TailShortOfAWindowCountsOnlyItsAbsence)
{
    const std::int64_t start = 100 + 20 * kWindowNs;
    const SampleWindowDurations gate = TimedGate(19, kWindowNs, {}, 10, start + 10 * 50 + 900);
    const Absences absences = gate.AbsencesOfGate();
    EXPECT_EQ(absences.TotalNs(), 100 + 900);
}

TEST(SampleWindowDurations, LibraryWithoutTheFineClockLeavesThemUntimed)
{
    FakePort fake;
    SampleWindowDurations gate;
    gate.Clear();
    for (std::uint32_t sample = 0; sample < 100 * SampleWindowDurations::kPasses; ++sample) {
        gate.Note(sample, fake);
    }
    gate.End(100 * SampleWindowDurations::kPasses, fake);
    EXPECT_FALSE(gate.Timed());
}

TEST(SampleWindowDurations, FewWindowsTellTooLittle)
{
    EXPECT_FALSE(TimedGate(10, kWindowNs, {}, 0, 1'000'000).Timed());
    EXPECT_TRUE(TimedGate(16, kWindowNs, {}, 0, 1'000'000).Timed());
}

} // namespace
} // namespace tests
