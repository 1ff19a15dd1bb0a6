// SPDX-License-Identifier: GPL-3.0-or-later
// The record's statistics keep good and marked readings apart, stay exact
// where a sum of squares would not, and outlive the readings the record drops.
#include "readings/ReadingRecord.h"
#include "readings/ReadingStatistics.h"
#include "readings/RunningSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

using readings::ReadingMethod;
using readings::ReadingRecord;
using readings::ReadingStatistics;
using readings::RecordedReading;
using readings::RunningSummary;

// Short names keep the rows of the statistics table on a line.
constexpr ReadingMethod kSampled = ReadingMethod::Sampled;
constexpr ReadingMethod kCounted = ReadingMethod::Counted;
constexpr ReadingMethod kNoPort = ReadingMethod::NoPort;
constexpr ReadingMethod kBlind = ReadingMethod::Blind;

// An empty mark makes the reading unmarked; Sampled unless a method is given.
readings::Reading Good(std::int32_t hz, ReadingMethod method = kSampled)
{
    return {hz, method, {}};
}

// The mark is set with a note; only the flag decides the reading's kind, not the note's text.
readings::Reading Marked(std::int32_t hz, ReadingMethod method = kSampled)
{
    return {hz, method, {true, "Měření bylo přerušeno."}};
}

/// A good reading whose gate also timed its rises.
readings::Reading Precise(std::int32_t hz, double precise, double within, ReadingMethod method = kCounted)
{
    // Built on Good, so the reading is unmarked; Counted by default, since in these tests a
    // precise value comes with a counting gate.
    readings::Reading reading = Good(hz, method);
    reading.precise = readings::PreciseFrequency{precise, within};
    return reading;
}

// Every field defaults to zero, so a row's {} expects a summary that saw nothing: count 0 and
// minimum, maximum, mean, deviation and decimals all 0.
struct Expected {
    std::uint64_t count = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double deviation = 0;
    int decimals = 0;
};

// noPort has no default and must be given in each row; blind defaults to 0, so only rows holding
// Blind readings spell it out.
struct StatisticsRow {
    const char* name;
    std::vector<readings::Reading> readings;
    Expected good;
    Expected marked;
    std::uint64_t noPort;
    std::uint64_t blind = 0;
};

// Count, extremes and decimals must match exactly; the mean and the deviation only to the
// tolerance below.
void ExpectSummary(const RunningSummary& summary, const Expected& expected)
{
    EXPECT_EQ(summary.Count(), expected.count);
    EXPECT_EQ(summary.Minimum(), expected.minimum);
    EXPECT_EQ(summary.Maximum(), expected.maximum);
    EXPECT_EQ(summary.Decimals(), expected.decimals);
    // Doubles to a few units in their last place, however large.
    const auto near = [](double value) { return 1e-12 * std::max(1.0, std::fabs(value)); };
    EXPECT_NEAR(summary.Mean(), expected.mean, near(expected.mean));
    EXPECT_NEAR(summary.StandardDeviation(), expected.deviation, near(expected.deviation));
}

class Statistics : public ::testing::TestWithParam<StatisticsRow> {};

// The readings go in the given order, and the total Count() must equal the number of readings
// whatever their kind, so none is lost between the good, marked, no-port and blind tallies.
TEST_P(Statistics, KeepGoodMarkedAndPortlessReadingsApart)
{
    const StatisticsRow& row = GetParam();
    ReadingStatistics statistics;
    for (const readings::Reading& reading : row.readings) {
        statistics.Add(reading);
    }
    {
        SCOPED_TRACE("good");
        ExpectSummary(statistics.Good(), row.good);
    }
    {
        SCOPED_TRACE("marked");
        ExpectSummary(statistics.Marked(), row.marked);
    }
    EXPECT_EQ(statistics.NoPortCount(), row.noPort);
    EXPECT_EQ(statistics.BlindCount(), row.blind);
    EXPECT_EQ(statistics.Count(), row.readings.size());
}

// Sample deviation over n - 1: the mean is 440, the squared distances 1 + 0 + 1 = 2, over 2 is 1,
// and its root is 1.
const double kSdOf439To441 = 1.0; // sample deviation of 439, 440, 441

// Each instance is named by its row's name, which gtest requires to be unique and made of letters,
// digits and underscores. The deviations are over n - 1: 300 and 100 have mean 200 and squares
// 10000 + 10000 over 1, so sqrt(20000); 0 and 10 give sqrt(50); the largest int32 M and 0 give
// (M/2)² · 2 over 1, so M / sqrt(2). Decimals follow the finest precise value: 0.5004 within
// 0.0003 brings 4 even beside 10.7's 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Statistics,
    ::testing::Values(
        StatisticsRow{"Nothing", {}, {}, {}, 0},
        StatisticsRow{"OneGoodReadingHasNoSpread", {Good(440)}, {1, 440, 440, 440, 0}, {}, 0},
        StatisticsRow{
            "ThreeGood", {Good(439), Good(440), Good(441)}, {3, 439, 441, 440, kSdOf439To441}, {}, 0},
        // A stall in the middle: the good readings' mean, minimum and spread stay.
        StatisticsRow{"StallNeverMovesTheMean",
                      {Good(440), Marked(12), Good(440)},
                      {2, 440, 440, 440, 0},
                      {1, 12, 12, 12, 0},
                      0},
        StatisticsRow{
            "OnlyMarked", {Marked(300), Marked(100)}, {}, {2, 100, 300, 200, std::sqrt(20000.0)}, 0},
        // Without a port nothing was measured: its 0 is in neither summary,
        // whether or not the gate marked it.
        StatisticsRow{"NoPortIsOnlyCounted",
                      {Good(0, kNoPort), Marked(0, kNoPort), Good(50)},
                      {1, 50, 50, 50, 0},
                      {},
                      2},
        // Nor on a port that cannot see CTS; such gates are counted apart.
        StatisticsRow{"BlindIsCountedApartFromNoPort",
                      {Marked(0, kBlind), Good(0, kNoPort), Marked(0, kBlind), Marked(7)},
                      {},
                      {1, 7, 7, 7, 0},
                      1,
                      2},
        // A steady line reads 0 and is a good reading.
        StatisticsRow{"SteadyLineIsAGoodZero", {Good(0), Good(10)}, {2, 0, 10, 5, std::sqrt(50.0)}, {}, 0},
        StatisticsRow{"CountedAndSampledAlike",
                      {Good(1000, kCounted), Good(1002), Marked(990, kCounted)},
                      {2, 1000, 1002, 1001, std::sqrt(2.0)},
                      {1, 990, 990, 990, 0},
                      0},
        StatisticsRow{"ExtremesOfTheCount",
                      {Good(std::numeric_limits<std::int32_t>::max()), Good(0)},
                      {2, 0, std::numeric_limits<std::int32_t>::max(),
                       std::numeric_limits<std::int32_t>::max() / 2.0,
                       std::numeric_limits<std::int32_t>::max() / std::sqrt(2.0)},
                      {},
                      0},
        // Where the gate timed its rises, the precise value is summed, not
        // the count beside it; a reading without one adds its count, and the
        // summary keeps the decimals the finest value has.
        StatisticsRow{
            "PreciseValuesAreSummedInPlaceOfTheirCounts",
            {Precise(50, 50.003, 0.002), Precise(49, 49.998, 0.002), Good(50, kCounted)},
            {3, 49.998, 50.003, (50.003 + 49.998 + 50.0) / 3,
             std::sqrt((std::pow(50.003 - 50.0003333333333333, 2) +
                        std::pow(49.998 - 50.0003333333333333, 2) + std::pow(50.0 - 50.0003333333333333, 2)) /
                       2),
             3},
            {},
            0},
        StatisticsRow{"TheFinestDecimalsOfAnyValueAreKept",
                      {Precise(1, 0.5004, 0.0003), Precise(10, 10.7, 0.04), Marked(3)},
                      {2, 0.5004, 10.7, (0.5004 + 10.7) / 2, (10.7 - 0.5004) / std::sqrt(2.0), 4},
                      {1, 3, 3, 3, 0},
                      0},
        // A slow signal's count may be 0 while its precise value is not.
        StatisticsRow{"APreciseValueBelowOneHertzIsNoZero",
                      {Precise(0, 0.5, 0.001), Precise(1, 0.5, 0.001)},
                      {2, 0.5, 0.5, 0.5, 0, 3},
                      {},
                      0}),
    [](const ::testing::TestParamInfo<StatisticsRow>& row) { return std::string(row.param.name); });

TEST(RunningSummary, SpreadOfAMegahertzSignalSurvivesADayOfReadings)
{
    // 999 999 and 1 000 001 by turns: a population spread of exactly 1.
    // Summing squares near 10^12 loses the spread entirely in doubles.
    RunningSummary summary;
    constexpr int kReadings = 1'000'000;
    for (int i = 0; i < kReadings; ++i) {
        summary.Add(i % 2 == 0 ? 999'999 : 1'000'001);
    }
    EXPECT_NEAR(summary.Mean(), 1'000'000.0, 1e-6);
    // The mean is exactly 1 000 000 and the population variance 1, so the sample deviation is
    // sqrt(n / (n - 1)), about 1.0000005 for a million readings.
    EXPECT_NEAR(summary.StandardDeviation(), std::sqrt(kReadings / (kReadings - 1.0)), 1e-9);
}

// A reading the given number of seconds after the clock's epoch, always on COM2, so that these
// tests all keep to one port.
RecordedReading At(int second, readings::Reading reading)
{
    return {ReadingRecord::Clock::time_point{std::chrono::seconds{second}}, readings::ComPort::COM2,
            std::move(reading)};
}

TEST(ReadingRecord, DropsTheOldestAtItsCapacityWhileTheStatisticsCoverEveryReading)
{
    // A capacity of 3: after 100 to 500 the entries hold 300, 400 and 500 and two are dropped, yet
    // the statistics saw all five, with minimum 100 and mean 1500 / 5 = 300.
    ReadingRecord record(ReadingRecord::Clock::time_point{}, 3);
    for (int i = 1; i <= 5; ++i) {
        record.Add(At(i, Good(100 * i)));
    }
    ASSERT_EQ(record.Entries().size(), 3U);
    EXPECT_EQ(record.Entries().front().reading.hz, 300);
    EXPECT_EQ(record.Entries().back().reading.hz, 500);
    EXPECT_EQ(record.Dropped(), 2U);
    EXPECT_EQ(record.Statistics().Good().Count(), 5U);
    EXPECT_EQ(record.Statistics().Good().Minimum(), 100) << "a dropped reading still counts";
    EXPECT_DOUBLE_EQ(record.Statistics().Good().Mean(), 300.0);
}

TEST(ReadingRecord, RestartStartsTheStatisticsAfreshAndKeepsTheReadings)
{
    // Without a capacity argument the record takes its default, which these few readings do not
    // reach.
    ReadingRecord record(ReadingRecord::Clock::time_point{});
    record.Add(At(1, Good(440)));
    record.Add(At(2, Marked(5)));
    EXPECT_FALSE(record.Restarted());

    const ReadingRecord::Clock::time_point restart{std::chrono::seconds{3}};
    // The statistics start again from the given time and report it through StatisticsSince, while
    // the entries already recorded stay.
    record.RestartStatistics(restart);
    EXPECT_TRUE(record.Restarted());
    EXPECT_EQ(record.StatisticsSince(), restart);
    EXPECT_EQ(record.Statistics().Count(), 0U);
    EXPECT_EQ(record.Entries().size(), 2U);

    // Only readings added after the restart count: the 1000 is alone in the good summary, and the
    // earlier marked 5 does not return.
    record.Add(At(4, Good(1000)));
    EXPECT_EQ(record.Statistics().Good().Count(), 1U);
    EXPECT_EQ(record.Statistics().Good().Minimum(), 1000);
    EXPECT_EQ(record.Statistics().Marked().Count(), 0U);
    EXPECT_EQ(record.Entries().size(), 3U);
}

TEST(ReadingRecord, KeepsTheStatisticsOfEachPortApartSoThatASwitchMixesNoSignals)
{
    // COM2 at 1 kHz, then the user switches to COM1 at 50 Hz.
    ReadingRecord record(ReadingRecord::Clock::time_point{});
    // Like At, but with the port chosen per reading.
    const auto at = [](int second, readings::ComPort port, readings::Reading reading) {
        return RecordedReading{ReadingRecord::Clock::time_point{std::chrono::seconds{second}}, port, reading};
    };
    for (int i = 0; i < 6; ++i) {
        // COM2 takes 1000 and 1001 by turns, three of each, so its mean is 1000.5.
        record.Add(at(i, readings::ComPort::COM2, Good(1000 + i % 2)));
    }
    record.Add(at(6, readings::ComPort::COM1, Good(50)));
    record.Add(at(7, readings::ComPort::COM1, Good(50)));
    record.Add(at(8, readings::ComPort::COM1, Marked(20)));

    // Each port has its own statistics: COM2 holds six good readings, and COM1 holds two good 50s
    // with no spread plus the marked 20, which COM2 never sees.
    const readings::RunningSummary& com2 = record.StatisticsOf(readings::ComPort::COM2).Good();
    const readings::RunningSummary& com1 = record.StatisticsOf(readings::ComPort::COM1).Good();
    EXPECT_EQ(com2.Count(), 6U);
    EXPECT_EQ(com2.Minimum(), 1000);
    EXPECT_EQ(com2.Maximum(), 1001);
    EXPECT_DOUBLE_EQ(com2.Mean(), 1000.5);
    EXPECT_EQ(com1.Count(), 2U);
    EXPECT_EQ(com1.Minimum(), 50);
    EXPECT_EQ(com1.Maximum(), 50);
    EXPECT_DOUBLE_EQ(com1.StandardDeviation(), 0.0);
    EXPECT_EQ(record.StatisticsOf(readings::ComPort::COM1).Marked().Count(), 1U);
    EXPECT_EQ(record.StatisticsOf(readings::ComPort::COM2).Marked().Count(), 0U);

    // One restart clears the statistics of every port, not just the one read last.
    record.RestartStatistics(ReadingRecord::Clock::time_point{std::chrono::seconds{9}});
    EXPECT_EQ(record.StatisticsOf(readings::ComPort::COM1).Count(), 0U);
    EXPECT_EQ(record.StatisticsOf(readings::ComPort::COM2).Count(), 0U);
}

} // namespace
} // namespace tests
