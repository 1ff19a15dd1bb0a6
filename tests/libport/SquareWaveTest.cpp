// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated line's exact count of changes at given instants, and its
// agreement with the level that sampling reads.
#include "libport/sim/SquareWave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace tests {
namespace {

using libport::sim::SquareWave;

struct ChangesRow {
    double hz;
    std::uint64_t ns;
    std::uint64_t changes;
};

void PrintTo(const ChangesRow& row, std::ostream* out)
{
    *out << row.hz << " Hz at " << row.ns << " ns";
}

class SquareWaveChanges : public ::testing::TestWithParam<ChangesRow> {};

// The instants lie a little before or after a change: the wave's fixed-point
// frequency moves its changes by far less than that, even after 11 days.
TEST_P(SquareWaveChanges, CountsTheHalfPeriodsBegunAndAgreesWithTheLevel)
{
    const ChangesRow& row = GetParam();
    const SquareWave wave = SquareWave::OfFrequency(row.hz);

    EXPECT_EQ(wave.ChangesAt(row.ns), row.changes);
    // High in the first half of each period, so after an even number of changes.
    EXPECT_EQ(wave.LevelAt(row.ns), row.changes % 2 == 0 ? 1 : 0);
}

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kElevenDays = 1'000'000 * kSecond;

INSTANTIATE_TEST_SUITE_P(
    SquareWave, SquareWaveChanges,
    ::testing::Values(ChangesRow{1, 0, 0}, ChangesRow{1, kSecond / 2 - 1000, 0},
                      ChangesRow{1, kSecond / 2 + 1000, 1}, ChangesRow{1, kSecond + 1000, 2},
                      ChangesRow{0.5, 3 * kSecond + 1000, 3}, ChangesRow{12.5, kSecond - 1000, 24},
                      ChangesRow{12.5, kSecond + 1000, 25},
                      // 440 Hz changes every 1 136 363.6 ns.
                      ChangesRow{440, 1'135'364, 0}, ChangesRow{440, 1'137'364, 1},
                      ChangesRow{440, kSecond - 1000, 879}, ChangesRow{440, kSecond + 1000, 880},
                      ChangesRow{1000, kElevenDays - 1000, 1'999'999'999},
                      ChangesRow{1000, kElevenDays + 1000, 2'000'000'000},
                      ChangesRow{1e6, kSecond - 100, 1'999'999}, ChangesRow{1e6, kSecond + 100, 2'000'000},
                      // Past 2^32 changes: the library's counter wraps, this one does not.
                      ChangesRow{1e6, kElevenDays / 100 + 100, 20'000'000'000}));

TEST(SquareWave, SteadyLinesNeverChange)
{
    for (const bool high : {false, true}) {
        const SquareWave line = SquareWave::Steady(high);
        for (const std::uint64_t ns : {std::uint64_t{0}, kSecond, kElevenDays}) {
            EXPECT_EQ(line.ChangesAt(ns), 0U);
            EXPECT_EQ(line.LevelAt(ns), high ? 1 : 0);
        }
    }
}

// Changes come one at a time: the count steps by one exactly where the level
// flips, over many periods and at the top frequency.
TEST(SquareWave, CountStepsWhereTheLevelFlips)
{
    for (const double hz : {440.0, 1e6}) {
        const SquareWave wave = SquareWave::OfFrequency(hz);
        const std::uint64_t start = 123 * kSecond + 456'789;
        std::uint64_t changes = wave.ChangesAt(start);
        std::int16_t level = wave.LevelAt(start);
        for (std::uint64_t ns = start + 1; ns < start + 20'000'000; ns += 7) {
            const std::uint64_t now = wave.ChangesAt(ns);
            ASSERT_LE(now - changes, 1U) << hz << " Hz at " << ns;
            ASSERT_EQ(now != changes, wave.LevelAt(ns) != level) << hz << " Hz at " << ns;
            changes = now;
            level = wave.LevelAt(ns);
        }
    }
}

} // namespace
} // namespace tests
