// SPDX-License-Identifier: GPL-3.0-or-later
// What a counting gate makes of the port's counts: an unbiased gated second,
// and a mark wherever the counts or the library's answers cannot be trusted.
#include "meter/FrequencyGate.h"
#include "tests/support/CountScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using readings::ReadingMethod;

constexpr std::int64_t kMs = 1'000'000;
/// Gates start every 1.5 s: the wave goes on between them.
constexpr std::int64_t kGateCadenceNs = 1'500'000'000;

CountedLine Wave(double hz, double duty = 0.5)
{
    CountedLine line;
    line.hz = hz;
    line.duty = duty;
    return line;
}

bool NoteHas(const readings::Reading& reading, const std::string& words)
{
    return reading.mark.note.find(words) != std::string::npos;
}

struct Unbiased {
    double hz;
    double duty;
};

void PrintTo(const Unbiased& row, std::ostream* out)
{
    *out << row.hz << " Hz at " << row.duty * 100 << " %";
}

class UnbiasedCount : public ::testing::TestWithParam<Unbiased> {};

// A gated counter's reading of n + x Hz is n or n + 1, n + 1 in a share x of
// gates: over many gates its mean is the true frequency.
TEST_P(UnbiasedCount, MeanOfFortyGatesIsTheTrueFrequencyAndEachReadingWithinOneCount)
{
    const Unbiased row = GetParam();
    CountingPort port;
    port.callNs = 1500;
    port.line = Wave(row.hz, row.duty);
    FrequencyGate gate(port);
    constexpr int kGates = 40;
    double sum = 0;
    const double periodNs = 1e9 / row.hz;
    for (int n = 0; n < kGates; ++n) {
        // Phases spread evenly over the wave, as gates that start at times
        // unrelated to it meet it.
        const double spread = std::fmod(n * 0.6180339887498949, 1.0);
        port.line.phaseNs = std::llround(spread * periodNs);
        WaitingPump pump{port};
        const std::int32_t hz = gate.Measure(pump).hz;
        EXPECT_GE(hz, std::floor(row.hz)) << "gate " << n;
        EXPECT_LE(hz, std::ceil(row.hz)) << "gate " << n;
        EXPECT_FALSE(gate.LastReading().mark.marked) << gate.LastReading().mark.note;
        sum += hz;
    }
    EXPECT_NEAR(sum / kGates, row.hz, 0.05);
}

INSTANTIATE_TEST_SUITE_P(CountedSpans, UnbiasedCount,
                         ::testing::Values(Unbiased{0.5, 0.5}, Unbiased{1.5, 0.5}, Unbiased{2.5, 0.01},
                                           Unbiased{10.7, 0.5}, Unbiased{10.7, 0.01}, Unbiased{440.25, 0.5},
                                           Unbiased{440.25, 0.01}, Unbiased{1000.5, 0.5},
                                           Unbiased{10000.5, 0.5}, Unbiased{440, 0.01}, Unbiased{1e6, 0.5}));

// 0.5 Hz alternates 0 and 1 as a gated counter shows it; never a dead line.
TEST(CountedSpans, HalfAHertzReadsZeroAndOne)
{
    CountingPort port;
    port.callNs = 1500;
    port.line = Wave(0.5);
    FrequencyGate gate(port);
    std::vector<std::int32_t> readings;
    // Low for a second, high for a second; the gates 1.5 s apart from 0.1 s
    // into a period: a rise at 1 s falls into the first and the last.
    for (int n = 0; n < 4; ++n) {
        port.line.phaseNs = 100 * kMs + n * kGateCadenceNs;
        WaitingPump pump{port};
        readings.push_back(gate.Measure(pump).hz);
    }
    EXPECT_EQ(readings, (std::vector<std::int32_t>{1, 0, 0, 1}));
}

struct CountFault {
    const char* name;
    std::function<void(CountedLine&)> fault;
    std::int16_t counting;
    /// Empty: not marked; otherwise words the note holds.
    std::string note;
};

void PrintTo(const CountFault& row, std::ostream* out)
{
    *out << row.name;
}

class CountFaults : public ::testing::TestWithParam<CountFault> {};

// Faults that one parity check over the whole span cannot see: every
// interval between two counts is checked.
TEST_P(CountFaults, MarkedWhereTheCountMayBeOffAndOnlyThere)
{
    const CountFault& row = GetParam();
    CountingPort port;
    port.callNs = 1500;
    port.line = Wave(1000);
    row.fault(port.line);
    port.view = [&row](binding::CtsView& view) {
        view.sight = PORT_SIGHT_FRESH;
        view.counting = row.counting;
        return binding::ViewAnswer{1};
    };
    WaitingPump pump{port};
    FrequencyGate gate(port);

    gate.Measure(pump);

    const readings::Reading& reading = gate.LastReading();
    EXPECT_EQ(reading.mark.marked, !row.note.empty()) << reading.mark.note;
    EXPECT_TRUE(NoteHas(reading, row.note)) << reading.mark.note;
}

const CountFault kCountFaults[] = {
    // Two merged pairs in different intervals: even again over the span.
    // (Three changes merged between two counts leave no trace at all; at a
    // steady rate of merges, counts this often still catch the pairs.)
    {"TwoMergedPairs",
     [](CountedLine& line) {
         line.losses = {{200 * kMs, 1}, {700 * kMs, 1}};
     },
     PORT_COUNTING_DELTA, "slil"},
    {"FourMergedPairs",
     [](CountedLine& line) {
         line.losses = {{100 * kMs, 1}, {350 * kMs, 1}, {600 * kMs, 1}, {850 * kMs, 1}};
     },
     PORT_COUNTING_DELTA, "slil"},
    // The modem-status interrupt switched off mid-gate: the count stands,
    // the level moves on.
    {"CountStopsMidGate", [](CountedLine& line) { line.stopsAtNs = 400 * kMs; }, PORT_COUNTING_DELTA,
     "počet změn portu stál"},
    // A GPIO line's count follows a moment after its level: lag, no fault.
    {"LevelCountingLags", [](CountedLine& line) { line.countLagNs = 200'000; }, PORT_COUNTING_LEVEL, ""},
    // The same lag where every change is counted as it comes: off.
    {"DeltaCountingLags", [](CountedLine& line) { line.countLagNs = 200'000; }, PORT_COUNTING_DELTA,
     "počet změn portu stál"},
    // A count that stays behind its level is off however the port counts.
    {"LevelCountingLosesAChange", [](CountedLine& line) { line.mergedFromNs = 300 * kMs; },
     PORT_COUNTING_LEVEL, "slil"},
    {"NothingWrong", [](CountedLine&) {}, PORT_COUNTING_DELTA, ""},
};

INSTANTIATE_TEST_SUITE_P(CountedSpans, CountFaults, ::testing::ValuesIn(kCountFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// A count that fails once (EAGAIN) is asked again at once and named for
// what it was; a port whose every count fails is not a gate without a port.
TEST(CountedSpans, FailedCountIsRetriedAndNamed)
{
    CountingPort port;
    port.callNs = 1500;
    port.line = Wave(1000);
    int calls = 0;
    int failAt = -1;
    port.count = [&](binding::CtsCount& reading) {
        ++calls;
        reading = port.line.CountAt(port.nowNs);
        port.nowNs += port.callNs;
        return calls == failAt ? binding::kPortSamples : binding::kPortCounts;
    };
    WaitingPump pump{port};
    FrequencyGate gate(port);
    failAt = 40;

    // The rate over the time counted, within one count.
    EXPECT_NEAR(gate.Measure(pump).hz, 1000, 1);
    const readings::Reading& reading = gate.LastReading();
    EXPECT_EQ(reading.method, ReadingMethod::Counted);
    EXPECT_TRUE(NoteHas(reading, "nepodařilo přečíst (1×)")) << reading.mark.note;
    EXPECT_FALSE(NoteHas(reading, "přestal počítat")) << reading.mark.note;
    // Retried at once: only the time since the count before went uncounted.
    const std::size_t rests = reading.mark.note.find("jen z ");
    ASSERT_NE(rests, std::string::npos) << reading.mark.note;
    const int countedMs = std::stoi(reading.mark.note.substr(rests + 6));
    EXPECT_GE(countedMs, 1000 - FrequencyGate::kCountRefreshMs - 1) << reading.mark.note;
    EXPECT_LT(countedMs, 1000) << reading.mark.note;

    calls = 0;
    // The gate's first ask says that the port counts; every count after fails.
    port.count = [&calls](binding::CtsCount& count) {
        count = {};
        return ++calls == 1 ? binding::kPortCounts : binding::kPortSamples;
    };
    EXPECT_EQ(gate.Measure(pump).hz, 0);
    EXPECT_EQ(gate.LastReading().method, ReadingMethod::Counted);
    EXPECT_TRUE(gate.LastReading().mark.marked);
    EXPECT_TRUE(NoteHas(gate.LastReading(), "ani jednou")) << gate.LastReading().mark.note;
    EXPECT_FALSE(NoteHas(gate.LastReading(), "nebyl otevřen")) << gate.LastReading().mark.note;
}

// A process stopped inside a gate for 40 minutes: at 1 MHz the 32-bit
// counter wraps in 36 minutes, so the count may be anything; at 1 Hz it
// cannot have wrapped, but the stop lies across the second's end, so the
// reading is an estimate from the mean rate and marked as one.
TEST(CountedSpans, StretchLongerThanTheCounterHoldsIsMarked)
{
    constexpr std::int64_t kFortyMinutesNs = 40LL * 60 * 1'000'000'000;
    for (const double hz : {1e6, 1.0}) {
        CountingPort port;
        port.callNs = 1500;
        port.line = Wave(hz);
        WaitingPump pump{port};
        pump.atWake = [&port](int n) {
            if (n == 50) {
                port.nowNs += kFortyMinutesNs;
            }
        };
        FrequencyGate gate(port);

        const std::int32_t reading = gate.Measure(pump).hz;

        const bool wrapped = hz > 1;
        EXPECT_TRUE(gate.LastReading().mark.marked) << gate.LastReading().mark.note;
        EXPECT_EQ(NoteHas(gate.LastReading(), "přetéct"), wrapped) << gate.LastReading().mark.note;
        if (!wrapped) {
            EXPECT_EQ(reading, 1);
            EXPECT_TRUE(NoteHas(gate.LastReading(), "odhad")) << gate.LastReading().mark.note;
        }
    }
}

struct Lie {
    const char* name;
    /// Turns the n-th count (from 1) of the gate into a lie.
    std::function<void(binding::CtsCount&, int n)> lie;
};

void PrintTo(const Lie& row, std::ostream* out)
{
    *out << row.name;
}

class LyingLibrary : public ::testing::TestWithParam<Lie> {};

// Whatever the library answers, the reading is never one that cannot be
// shown unmarked, no arithmetic overflows (UBSan) and the gate ends.
TEST_P(LyingLibrary, AnswersThatCannotBeAreMarked)
{
    const Lie& row = GetParam();
    CountingPort port;
    port.callNs = 1500;
    port.line = Wave(440);
    int n = 0;
    port.count = [&](binding::CtsCount& reading) {
        reading = port.line.CountAt(port.nowNs);
        port.nowNs += port.callNs;
        row.lie(reading, ++n);
        return binding::kPortCounts;
    };
    WaitingPump pump{port};
    FrequencyGate gate(port);

    const std::int32_t hz = gate.Measure(pump).hz;

    const readings::Reading& reading = gate.LastReading();
    EXPECT_TRUE(reading.mark.marked) << hz << " Hz";
    EXPECT_GE(hz, 0);
    EXPECT_EQ(reading.method, ReadingMethod::Counted);
}

constexpr std::int64_t kMostNs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeastNs = std::numeric_limits<std::int64_t>::min();

const Lie kLies[] = {
    {"InstantsStandStill", [](binding::CtsCount& count, int) { count.at_ns = 5 * kMs; }},
    {"InstantsGoBack", [](binding::CtsCount& count, int n) { count.at_ns -= n > 30 ? 100 * kMs : 0; }},
    {"InstantJumpsToTheLatest",
     [](binding::CtsCount& count, int n) { count.at_ns = n == 50 ? kMostNs : count.at_ns; }},
    {"InstantJumpsToTheEarliest",
     [](binding::CtsCount& count, int n) { count.at_ns = n == 50 ? kLeastNs : count.at_ns; }},
    {"EveryInstantTheLatest",
     [](binding::CtsCount& count, int n) { count.at_ns = n > 2 ? kMostNs : count.at_ns; }},
    {"CountStepsBack", [](binding::CtsCount& count, int n) { count.changes -= n > 30 ? 1000U : 0U; }},
    {"CountJumps", [](binding::CtsCount& count, int n) { count.changes += n > 30 ? 0x40000000U : 0U; }},
    {"PortClockThousandTimesSlow", [](binding::CtsCount& count, int) { count.at_ns /= 1000; }},
    {"PortClockThousandTimesFast",
     [](binding::CtsCount& count, int) {
         count.at_ns = count.at_ns > kMostNs / 1000 ? kMostNs : count.at_ns * 1000;
     }},
};

INSTANTIATE_TEST_SUITE_P(CountedSpans, LyingLibrary, ::testing::ValuesIn(kLies),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tests
