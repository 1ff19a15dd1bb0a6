// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"
#include "meter/PortKeeper.h"
#include "tests/meter/GateScript.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using Calls = std::vector<std::string>;

// The whole call log of a gate that opens no port. CTS samples and clock reads are only counted on
// the fake and never logged, so `calls` equals this list even when samples were taken.
const Calls kBracketOnly = {"REALTIME -1", "TIMEINIT", "REALTIME 0"};

// One scripted gate. Its levels are turned into passes one millisecond apart by Levels, and
// `rises` is the count the gate must report.
struct GateRow {
    const char* name;
    std::vector<binding::LineSample> levels;
    std::int32_t rises;
};

class GateCounts : public ::testing::TestWithParam<GateRow> {};

// Only a step from a smaller to a larger sample counts, so the first sample can never be a rise.
// For example, {0,1,1,0,1,0,0,1} rises at the second, fifth and eighth samples, which gives 3.
// {1,0,1,0,1} gives 2.
TEST_P(GateCounts, RisesAfterTheFirstSampleOnly)
{
    const GateRow& row = GetParam();
    FakePort fake;
    ScriptPasses(fake, Levels(row.levels));
    long pumps = 0;

    // The pump passed to Measure runs once per sample, and `hz` is the number of rises counted
    // over the gate.
    const std::int32_t count = FrequencyGate(fake).Measure([&pumps] { ++pumps; }).hz;

    EXPECT_EQ(count, row.rises);
    EXPECT_EQ(fake.calls, kBracketOnly);
    // Each scripted pass gives exactly one CTS sample. Once the passes run out, the script's clock
    // reads kGateMs, which ends the gate before any further sample.
    EXPECT_EQ(fake.ctsCalls, static_cast<long>(row.levels.size()));
    EXPECT_EQ(pumps, fake.ctsCalls);
}

INSTANTIATE_TEST_SUITE_P(
    FrequencyGate, GateCounts,
    ::testing::Values(GateRow{"SteadyLow", {0, 0, 0, 0}, 0}, GateRow{"SteadyHigh", {1, 1, 1, 1}, 0},
                      GateRow{"StartsHighFallsOnce", {1, 1, 0, 0}, 0},
                      GateRow{"RisesCountFallsNever", {0, 1, 1, 0, 1, 0, 0, 1}, 3},
                      GateRow{"StartsHighThenRises", {1, 0, 1, 0, 1}, 2}, GateRow{"OneSampleHigh", {1}, 0},
                      // Any step to a larger value is a rise, whatever the two levels are.
                      GateRow{"LevelsBelowZero", {-1, 0, -1, 0}, 2}),
    [](const ::testing::TestParamInfo<GateRow>& row) { return row.param.name; });

// The clock reads 0, 999 and then 1000. The third reading ends the gate before its CTS is taken,
// so only two samples are read and the single 0→1 step counts.
TEST(FrequencyGate, LastSampleMayFallAt999)
{
    FakePort fake;
    ScriptPasses(fake, {{0, 0}, {999, 1}, {1000, 0}});

    EXPECT_EQ(FrequencyGate(fake).Measure([] {}).hz, 1);
    EXPECT_EQ(fake.ctsCalls, 2);
}

// The first clock reading is already at the gate's end. No CTS is sampled, the pump never runs,
// and nothing is logged between TIMEINIT and REALTIME 0.
TEST(FrequencyGate, ClockAlreadyPastTheGateTakesNoSample)
{
    FakePort fake;
    ScriptPasses(fake, {{1000, 1}});
    long pumps = 0;

    EXPECT_EQ(FrequencyGate(fake).Measure([&pumps] { ++pumps; }).hz, 0);
    EXPECT_EQ(fake.ctsCalls, 0);
    EXPECT_EQ(pumps, 0);
    EXPECT_EQ(fake.calls, kBracketOnly);
}

// There are 80000 passes, and clock i/100 keeps them within 0 to 799 ms. The levels alternate 0,1,
// so they give 40000 rises. This is more than 32767, so a signed 16-bit count or text would show
// it wrongly.
TEST(FrequencyGate, CountPast16BitsShowsInFull)
{
    constexpr std::int32_t kRises = 40000;
    std::vector<Pass> passes;
    for (std::int32_t i = 0; i < 2 * kRises; ++i) {
        passes.push_back({i / 100, static_cast<binding::LineSample>(i % 2)});
    }
    FakePort fake;
    ScriptPasses(fake, passes);

    const std::int32_t count = FrequencyGate(fake).Measure([] {}).hz;

    EXPECT_EQ(count, kRises);
    EXPECT_EQ(readings::Reading::TextOf(count), " 40000 Hz");
}

// The pump sees ctsCalls of 1 to 5, so it runs after each sample and before the next.
TEST(FrequencyGate, PumpRunsAfterEverySampleBeforeTheNext)
{
    FakePort fake;
    ScriptPasses(fake, Levels({0, 1, 0, 1, 0}));
    std::vector<long> samplesSeenByPump;

    FrequencyGate(fake).Measure([&] { samplesSeenByPump.push_back(fake.ctsCalls); });

    EXPECT_EQ(samplesSeenByPump, (std::vector<long>{1, 2, 3, 4, 5}));
}

TEST(FrequencyGate, PortChosenInsideThePumpFeedsTheRestOfTheGate)
{
    FakePort fake;
    // Only the clock follows this script, for 20 passes. Replacing `line` below drops the script's
    // CTS levels and its clock-before-CTS check.
    ScriptPasses(fake, Levels(std::vector<binding::LineSample>(20, 0)));
    // COM2 is held high; COM1 toggles every pass (high on odd passes).
    fake.line = [&fake] {
        const bool com1 = fake.lastConfig.starts_with("COM1");
        return static_cast<binding::LineSample>(com1 ? fake.timereadCalls % 2 == 0 : 1);
    };
    // The keeper opens ports on the same fake the gate samples. Its callbacks do nothing here.
    meter::PortKeeper keeper(
        fake, [](std::string_view, std::string_view) {}, [] {});
    FrequencyGate gate(fake);

    const std::int32_t count = gate.Measure([&] {
                                       // After the fifth sample, the pump switches to COM1, and
                                       // every later sample reads COM1's toggling level.
                                       if (fake.ctsCalls == 5) {
                                           keeper.SelectPort(readings::ComPort::COM1);
                                       }
                                   })
                                   .hz;

    // Passes 5 to 19 read COM1: passes 5, 7, ..., 19 high, and pass 5 follows a
    // high COM2 sample, so the rises are at 7, 9, ..., 19.
    EXPECT_EQ(count, 7);
    // The port open and its line settings (TXD, RTS, DTR) fall between TIMEINIT and REALTIME 0
    // because they happen inside the gate's pump.
    EXPECT_EQ(fake.calls, (Calls{"REALTIME -1", "TIMEINIT", "OPENCOM COM1,9600,N,8,1 -> 1", "TXD 0", "RTS 0",
                                 "DTR 1", "REALTIME 0"}));
}

// One gate object measures twice. Each ScriptPasses call counts its passes from the fake's
// counters at that moment.
TEST(FrequencyGate, EachGateStartsAfresh)
{
    FakePort fake;
    FrequencyGate gate(fake);
    ScriptPasses(fake, Levels({0, 1, 0}));
    ASSERT_EQ(gate.Measure([] {}).hz, 1);

    // Had the count or the last low sample survived, this would read 1 or 2.
    ScriptPasses(fake, Levels({1, 1}));
    EXPECT_EQ(gate.Measure([] {}).hz, 0);
}

struct ReadingRow {
    std::int32_t count;
    std::string text;
};

class Reading : public ::testing::TestWithParam<ReadingRow> {};

// The text is a space, the decimal count, a space and "Hz", up to the largest int32.
TEST_P(Reading, IsSpaceDigitsSpaceHz)
{
    EXPECT_EQ(readings::Reading::TextOf(GetParam().count), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    FrequencyGate, Reading,
    ::testing::Values(ReadingRow{0, " 0 Hz"}, ReadingRow{440, " 440 Hz"}, ReadingRow{1234567, " 1234567 Hz"},
                      ReadingRow{std::numeric_limits<std::int32_t>::max(), " 2147483647 Hz"}));

} // namespace
} // namespace tests
