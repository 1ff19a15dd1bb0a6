// SPDX-License-Identifier: GPL-3.0-or-later
// The instants of the simulated line's changes: exact to the ns, for a wave of
// fixed frequency and for one that drifts, and the drift's frequency itself.
#include "libport/sim/DriftingWave.h"
#include "libport/sim/SquareWave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

namespace tests {
namespace {

using libport::sim::DriftingWave;
using libport::sim::SquareWave;

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kElevenDays = 1'000'000 * kSecond;
// Past 2^53 ns (104 days), where a double no longer holds every ns.
constexpr std::uint64_t kHalfAYear = 182 * 86'400 * kSecond;

struct Row {
    const char* what;
    double hz;
    DriftingWave::Drift drift; ///< none where periodNs is 0
    std::uint64_t from;        ///< the instant the changes are looked for from
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.what;
}

DriftingWave LineOf(const Row& row)
{
    const SquareWave wave = SquareWave::OfFrequency(row.hz);
    return row.drift.periodNs == 0 ? DriftingWave(wave) : DriftingWave(wave, row.drift);
}

struct Instant {
    std::uint64_t change;
    std::uint64_t ns;
};

std::vector<Instant> ChangesAfter(const DriftingWave& line, std::uint64_t from, std::uint64_t count)
{
    std::vector<Instant> instants;
    const std::uint64_t first = line.ChangesAt(from) + 1;
    // An instant at which the last of them has come: past it by a generous margin.
    std::uint64_t reached = from;
    while (line.ChangesAt(reached) < first + count - 1) {
        reached += kSecond / 1000;
    }
    line.VisitChanges(first, count, reached, [&](std::uint64_t change, std::uint64_t ns) {
        instants.push_back({change, ns});
    });
    return instants;
}

class LineInstants : public ::testing::TestWithParam<Row> {};

// Each change's instant is the ns at which the count reaches its number: one
// ns earlier it has not, and the level flips there and nowhere between; the
// next change after the ns before is that same instant.
TEST_P(LineInstants, AreTheNsAtWhichTheCountReachesEachChange)
{
    const Row& row = GetParam();
    const DriftingWave line = LineOf(row);
    ASSERT_EQ(line.Drifts(), row.drift.periodNs != 0);
    const std::vector<Instant> instants = ChangesAfter(line, row.from, 200);
    ASSERT_EQ(instants.size(), 200U);
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const auto [change, ns] = instants[i];
        ASSERT_EQ(change, line.ChangesAt(row.from) + 1 + i);
        ASSERT_EQ(line.ChangesAt(ns), change) << "change " << change;
        ASSERT_EQ(line.ChangesAt(ns - 1), change - 1) << "change " << change;
        ASSERT_EQ(line.LevelAt(ns), change % 2 == 0 ? 1 : 0);
        ASSERT_NE(line.LevelAt(ns), line.LevelAt(ns - 1));
        ASSERT_EQ(line.NextChangeAfter(ns - 1), ns) << "change " << change;
        if (i > 0) {
            ASSERT_EQ(line.NextChangeAfter(instants[i - 1].ns), ns) << "change " << change;
        }
    }
}

// A wave that does not drift: a rise and the rise after it lie one period
// apart to within a ns, the period of the frequency asked for to a few parts
// in 10^11 (the wave's fixed-point step).
TEST(SquareWave, RisesLieOnePeriodApart)
{
    for (const double hz : {0.5, 10.7, 50.003, 440.25, 1'000'000.5}) {
        const SquareWave wave = SquareWave::OfFrequency(hz);
        EXPECT_NEAR(wave.Hz(), hz, hz * 1e-10);
        const std::vector<Instant> instants = ChangesAfter(DriftingWave(wave), kElevenDays + 12'345, 200);
        const double period = 1e9 / wave.Hz();
        for (std::size_t i = 2; i < instants.size(); ++i) {
            ASSERT_LT(std::abs(static_cast<double>(instants[i].ns - instants[i - 2].ns) - period), 1.0)
                << hz << " Hz, changes " << instants[i - 2].change << " and " << instants[i].change;
        }
    }
}

constexpr std::uint64_t kMinute = 60 * kSecond;

INSTANTIATE_TEST_SUITE_P(
    Lines, LineInstants,
    ::testing::Values(
        Row{"0.5 Hz", 0.5, {}, 5 * kSecond}, Row{"10.7 Hz", 10.7, {}, 123 * kSecond + 456},
        Row{"50.003 Hz", 50.003, {}, kElevenDays}, Row{"440.25 Hz", 440.25, {}, kHalfAYear},
        Row{"1000000.5 Hz", 1'000'000.5, {}, kElevenDays + 777},
        Row{"50 Hz by 0.05 Hz over 10 min", 50, {0.05, 10 * kMinute}, kElevenDays + 3 * kMinute},
        Row{"0.5 Hz by 0.25 Hz over 1 s", 0.5, {0.25, kSecond}, 3 * kSecond},
        Row{"440.25 Hz by 10 Hz over 1 s, across its period's end",
            440.25,
            {10, kSecond},
            kElevenDays - kSecond / 10},
        Row{"1000000.5 Hz by half of it over a day, half a year on",
            1'000'000.5,
            {500'000, 86'400 * kSecond},
            kHalfAYear + 6 * 3600 * kSecond},
        Row{"10.7 Hz by 5 Hz over an hour", 10.7, {5, 60 * kMinute}, kElevenDays + 45 * kMinute}));

// Without a drift the line is its square wave, instant for instant; a drift
// the wave does not take leaves it so.
TEST(DriftingWave, WithoutADriftIsItsSquareWave)
{
    const SquareWave wave = SquareWave::OfFrequency(440.25);
    for (const DriftingWave::Drift refused :
         {DriftingWave::Drift{}, DriftingWave::Drift{220.2, kMinute}, DriftingWave::Drift{1, kSecond - 1},
          DriftingWave::Drift{1, 86'400 * kSecond + 1}, DriftingWave::Drift{-1, kMinute}}) {
        const DriftingWave line(wave, refused);
        EXPECT_FALSE(line.Drifts()) << refused.amountHz << " Hz over " << refused.periodNs << " ns";
        for (std::uint64_t ns = kElevenDays; ns < kElevenDays + 10'000'000; ns += 77'777) {
            ASSERT_EQ(line.ChangesAt(ns), wave.ChangesAt(ns));
            ASSERT_EQ(line.LevelAt(ns), wave.LevelAt(ns));
            ASSERT_EQ(line.NextChangeAfter(ns), wave.NextChangeAfter(ns));
        }
    }
    EXPECT_FALSE(DriftingWave(SquareWave::Steady(true), {0.1, kMinute}).Drifts()) << "a steady line";
    EXPECT_TRUE(DriftingWave(wave, {220.125, kMinute}).Drifts()) << "half the frequency";
}

// The frequency wanders as f0 + amount * sin(2 pi t / period): the period
// between two rises is the inverse of the frequency in the middle of them, at
// its height a quarter period on, in its trough three quarters on, and the
// phase runs ahead of the wave's own by amount * period / pi at half the period.
TEST(DriftingWave, FrequencyFollowsTheSine)
{
    const double f0 = 1000;
    const double amount = 100;
    const std::uint64_t period = kSecond;
    const std::uint64_t origin = kElevenDays; // a whole number of drift periods
    const SquareWave wave = SquareWave::OfFrequency(f0);
    const DriftingWave line(wave, {amount, period});
    struct Point {
        double share; ///< of the drift's period
        double hz;
    };
    for (const Point point :
         {Point{0, f0}, Point{0.25, f0 + amount}, Point{0.5, f0}, Point{0.75, f0 - amount},
          Point{0.125, f0 + amount * std::numbers::sqrt2 / 2}}) {
        const auto at = origin + static_cast<std::uint64_t>(point.share * static_cast<double>(period));
        // The rises around that instant: the mean over one period of the
        // wave differs from the frequency in its middle by far less than a mHz.
        const std::vector<Instant> instants = ChangesAfter(line, at - kSecond / 1000, 4);
        const Instant first = instants[0].change % 2 == 0 ? instants[0] : instants[1];
        const Instant next = instants[0].change % 2 == 0 ? instants[2] : instants[3];
        const double measured = 1e9 / static_cast<double>(next.ns - first.ns);
        const double middle = static_cast<double>(first.ns + next.ns) / 2 - static_cast<double>(origin);
        const double expected =
            f0 + amount * std::sin(2 * std::numbers::pi * middle / static_cast<double>(period));
        EXPECT_NEAR(measured, expected, 0.002) << "at " << point.share << " of the period";
        EXPECT_NEAR(measured, point.hz, 1.5) << "at " << point.share << " of the period";
    }
    const std::uint64_t half = origin + period / 2;
    const double ahead = static_cast<double>(line.ChangesAt(half) - wave.ChangesAt(half)) / 2;
    EXPECT_NEAR(ahead, amount * 1.0 / std::numbers::pi, 1.0) << "cycles ahead of the wave at half the period";
}

// The largest drift the line takes, half a year on: the count still steps by
// one at a time and never goes back, ns by ns.
TEST(DriftingWave, CountNeverGoesBackAtTheLargestDrift)
{
    const DriftingWave line(SquareWave::OfFrequency(2e6), {1e6, 86'400 * kSecond});
    ASSERT_TRUE(line.Drifts());
    for (const std::uint64_t start :
         {kHalfAYear, kHalfAYear + 21'600 * kSecond, kHalfAYear + 64'800 * kSecond}) {
        std::uint64_t changes = line.ChangesAt(start);
        for (std::uint64_t ns = start + 1; ns < start + 200'000; ++ns) {
            const std::uint64_t now = line.ChangesAt(ns);
            ASSERT_LE(now - changes, 1U) << "at " << ns;
            changes = now;
        }
    }
}

} // namespace
} // namespace tests
