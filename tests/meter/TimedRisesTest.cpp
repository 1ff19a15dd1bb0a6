// SPDX-License-Identifier: GPL-3.0-or-later
// The precise frequency from timed rises: whole periods over their time,
// within a gate, across gates for a slow signal, and nothing where the rises
// say nothing of the present signal.
#include "meter/TimedRises.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tests {
namespace {

using meter::TimedRises;
using Rise = TimedRises::Rise;

constexpr std::int64_t kMs = 1'000'000;

binding::CtsEdge EdgeOf(std::uint32_t opening, std::uint32_t change, std::int16_t level, std::int64_t atNs,
                        std::int64_t withinNs = 0)
{
    return binding::CtsEdge{opening, change, level, atNs, withinNs};
}

TEST(TimedRises, WholePeriodsBetweenTheGatesFirstAndLastRiseOverTheirTime)
{
    TimedRises rises;
    // 50.003 Hz: a rise every 19.998800 ms; 50 periods between the first
    // and the last rise the gate timed, some changes between them untimed.
    const double periodNs = 1e9 / 50.003;
    rises.Note(EdgeOf(1, 100, 1, 3 * kMs, 20'000));
    rises.Note(EdgeOf(1, 101, 0, 13 * kMs)); // a fall: tells only the opening
    rises.Note(EdgeOf(1, 140, 1, static_cast<std::int64_t>(3 * kMs + 20 * periodNs)));
    rises.Note(EdgeOf(1, 200, 1, static_cast<std::int64_t>(3 * kMs + 50 * periodNs), 30'000));

    const auto precise = rises.Precise(1000 * kMs, 50);
    ASSERT_TRUE(precise.has_value());
    EXPECT_NEAR(precise->hz, 50.003, 1e-6);
    // (20 µs + 30 µs + the clock's 1 ns) over the span of 50 periods.
    EXPECT_NEAR(precise->uncertaintyHz, 50.003 * 50'001.0 / (50 * periodNs), 1e-9);
}

TEST(TimedRises, ASignalSlowerThanARisePerGateIsTimedAcrossGates)
{
    TimedRises rises;
    // 0.5 Hz, rises 2 s apart; gates of 1 s every 1.5 s, each restarting
    // the clock. Gate 1 times the rise at 0.2 s.
    rises.Note(EdgeOf(7, 2, 1, 200 * kMs));
    EXPECT_FALSE(rises.Precise(1000 * kMs, 1).has_value()) << "one rise is no period";

    // Gate 2 begins at 1.5 s of gate 1's clock (known to 400 ns) and times
    // the rise at 2.2 s, 0.7 s into it.
    rises.ClockRestarted(1500 * kMs, 400);
    rises.Note(EdgeOf(7, 4, 1, 700 * kMs));
    auto precise = rises.Precise(1000 * kMs, 1);
    ASSERT_TRUE(precise.has_value());
    EXPECT_NEAR(precise->hz, 0.5, 1e-9);
    EXPECT_EQ(precise->ValueText(), "0.5000000") << precise->uncertaintyHz;

    // Gate 3 (3.0 s to 4.0 s) times no rise: the latest period still holds,
    // the line has not been still for longer than it.
    rises.ClockRestarted(1500 * kMs, 400);
    precise = rises.Precise(1000 * kMs, 0);
    ASSERT_TRUE(precise.has_value()) << "1.8 s since the latest rise, of a 2 s period";
    EXPECT_NEAR(precise->hz, 0.5, 1e-6);

    // The signal stopped: gate 4 (4.5 s to 5.5 s) has seen no rise for 3.3 s.
    rises.ClockRestarted(1500 * kMs, 400);
    EXPECT_FALSE(rises.Precise(1000 * kMs, 0).has_value()) << "a line longer still than its period";
}

TEST(TimedRises, NothingWhereTheRisesSayNothingOfThePresentSignal)
{
    struct Case {
        const char* what;
        std::int32_t countedHz;
        std::uint32_t secondNumber;
        std::uint32_t secondOpening;
    };
    // Two rises 1 s apart, the first numbered 10.
    const Case cases[] = {
        {"the count lies more than a rise away (numbers of 2 Hz, a count of 50)", 50, 14, 1},
        {"an odd number of changes between two rises", 2, 15, 1},
        {"the same change twice", 0, 10, 1},
        {"another opening: a new stream, one rise", 2, 14, 2},
    };
    for (const Case& c : cases) {
        TimedRises rises;
        rises.Note(EdgeOf(1, 10, 1, 0));
        rises.Note(EdgeOf(c.secondOpening, c.secondNumber, 1, 1000 * kMs));
        EXPECT_FALSE(rises.Precise(1000 * kMs, c.countedHz).has_value()) << c.what;
    }
    // And a count that agrees gives it: 2 periods in 1 s.
    TimedRises agreeing;
    agreeing.Note(EdgeOf(1, 10, 1, 0));
    agreeing.Note(EdgeOf(1, 14, 1, 1000 * kMs));
    ASSERT_TRUE(agreeing.Precise(1000 * kMs, 2).has_value());
    EXPECT_DOUBLE_EQ(agreeing.Precise(1000 * kMs, 2)->hz, 2.0);
}

// A sampling gate held up past a rise numbers the rises after it one short:
// 440 Hz read as 439 periods over the second would be 438.996 Hz, wrong by
// far more than its instants allow. Its rises numbered one period apart lie
// two periods apart there, and the gate gives nothing.
TEST(TimedRises, ARiseThatWentUnseenBetweenTwoTimedOnesLeavesNoValue)
{
    const double periodNs = 1e9 / 440;
    for (const bool missed : {false, true}) {
        TimedRises rises;
        std::uint32_t number = 0;
        for (int period = 0; period <= 439; ++period) {
            if (missed && period == 200) {
                continue; // the gate was away when this one rose
            }
            number += 2;
            rises.Note(Rise{static_cast<std::int64_t>(1000 + period * periodNs), 500, number});
        }
        const auto precise = rises.Precise(1000 * kMs, missed ? 439 : 440);
        if (missed) {
            EXPECT_FALSE(precise.has_value()) << precise->ValueText();
        } else {
            ASSERT_TRUE(precise.has_value());
            EXPECT_NEAR(precise->hz, 440.0, precise->uncertaintyHz);
        }
    }
}

TEST(TimedRises, RestartForgetsTheStream)
{
    TimedRises rises;
    rises.Note(Rise{0, 0, 2});
    rises.Restart();
    rises.Note(Rise{500 * kMs, 0, 4});
    EXPECT_FALSE(rises.Precise(1000 * kMs, 1).has_value());
    rises.Note(Rise{1000 * kMs, 0, 6});
    ASSERT_TRUE(rises.Precise(1000 * kMs, 2).has_value());
    EXPECT_DOUBLE_EQ(rises.Precise(1000 * kMs, 2)->hz, 2.0);
}

} // namespace
} // namespace tests
