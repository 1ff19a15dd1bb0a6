// SPDX-License-Identifier: GPL-3.0-or-later
// The gate where the port counts, and where no port is open: it waits on the
// event loop and reads the port's own count.
#include "meter/FrequencyGate.h"
#include "tests/support/CountScript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using readings::ReadingMethod;
using Calls = std::vector<std::string>;

constexpr std::int64_t kMs = 1'000'000;

CountedLine Wave(double hz, std::uint32_t opening = 1)
{
    CountedLine line;
    line.hz = hz;
    line.opening = opening;
    return line;
}

CountedLine Answering(binding::CountAnswer answer)
{
    CountedLine line;
    line.answer = answer;
    return line;
}

/// From the n-th wake on (what the event loop handled in that wait), the
/// port answers as `line`.
std::function<void(CountingPort&, int)> From(int wake, CountedLine line)
{
    return [wake, line](CountingPort& port, int n) {
        if (n == wake) {
            port.line = line;
        }
    };
}

struct CountRow {
    const char* name;
    CountedLine atStart;
    std::function<void(CountingPort&, int)> atWake;
    std::int32_t hz;
    ReadingMethod method;
    /// Empty: not marked. Otherwise words the note must hold.
    std::vector<std::string> note;
    std::int64_t lateNs = 0;
    std::int64_t lateAtEndNs = 0;
};

void PrintTo(const CountRow& row, std::ostream* out)
{
    *out << row.name;
}

CountedLine Wrapping()
{
    CountedLine line = Wave(440);
    line.firstChanges = 0xFFFFFFFFU - 300;
    return line;
}

CountedLine Merging()
{
    CountedLine line = Wave(1000);
    line.mergedFromNs = 500 * kMs;
    return line;
}

const auto kNothingHappens = [](CountingPort&, int) {};

/// The gate's thread away for `forNs` after its n-th wake.
std::function<void(CountingPort&, int)> Stalled(int wake, std::int64_t forNs)
{
    return [wake, forNs](CountingPort& port, int n) {
        if (n == wake) {
            port.nowNs += forNs;
        }
    };
}

CountedLine EndingAt(double hz, std::int64_t endsAtNs)
{
    CountedLine line = Wave(hz);
    line.endsAtNs = endsAtNs;
    return line;
}

// Waits are 10 ms slices, so the port is read at 0, 10, ..., 990 ms and
// around 1000 ms: a change at wake 50 leaves 490 to 500 ms uncounted.
const CountRow kRows[] = {
    {"WholeHertz", Wave(440), kNothingHappens, 440, ReadingMethod::Counted, {}},
    {"SteadyLine", Wave(0), kNothingHappens, 0, ReadingMethod::Counted, {}},
    {"OneMegahertz", Wave(1e6), kNothingHappens, 1000000, ReadingMethod::Counted, {}},
    {"CounterWrapsMidGate", Wrapping(), kNothingHappens, 440, ReadingMethod::Counted, {}},
    // Every wake 20 ms late, the last one 300 ms: the rate is over the
    // time the port timed, not the 1.5 s that went by; but the counts
    // around the second's end lie 329 ms apart, so it is an estimate.
    {"LateOnALoadedMachine",
     Wave(440),
     kNothingHappens,
     440,
     ReadingMethod::Counted,
     {"odhad", "329 ms od sebe", "od 436 do 580 Hz"},
     20 * kMs,
     300 * kMs},
    // 1000 Hz that stops at 1.2 s, the loop stalled from 0.5 s to 1.5 s:
    // the span's mean (800 Hz) is no count of the second, which held 1000.
    {"StalledAcrossTheSecondsEnd",
     EndingAt(1000, 1200 * kMs),
     Stalled(50, 1000 * kMs),
     800,
     ReadingMethod::Counted,
     {"odhad", "od 490 do 1200 Hz"}},
    // The thread preempted for 5 ms across the end of a steady wave: the
    // rises between the counts are the span's rate, so the second holds.
    {"PreemptedAcrossTheEnd", Wave(1000), Stalled(100, 5 * kMs), 1000, ReadingMethod::Counted, {}},
    // As short a stall, but the signal stops within it (996 rises in the
    // second): the span's mean is an estimate, and marked.
    {"StopsWhilePreemptedAcrossTheEnd",
     EndingAt(1000, 996 * kMs),
     Stalled(99, 20 * kMs),
     986,
     ReadingMethod::Counted,
     {"odhad", "od 980 do 996 Hz"}},
    // Stalled to exactly the second's end: the count there ends the second
    // itself, however far the one before it lay.
    {"StalledToExactlyTheSecondsEnd", Wave(440), Stalled(50, 500 * kMs), 440, ReadingMethod::Counted, {}},
    // Stalled as long, but over a steady line: the counts around the end
    // allow one reading only, which is exact.
    {"StalledOverASteadyLine", Wave(0), Stalled(50, 1000 * kMs), 0, ReadingMethod::Counted, {}},
    // One change short: 1999 changes, levels low at both ends.
    {"MergedChanges", Merging(), kNothingHappens, 1000, ReadingMethod::Counted, {"slil", "nižší"}},
    // 1000 Hz for 0..490 ms, 200 Hz for 500..1000 ms: 1180 changes in 990 ms.
    {"PortSwitchedMidGate",
     Wave(1000),
     From(50, Wave(200, 2)),
     596,
     ReadingMethod::Counted,
     {"přepnul", "jen z 990 ms"}},
    {"PortClosedMidGate",
     Wave(1000),
     From(50, Answering(binding::kNoPortOpen)),
     1000,
     ReadingMethod::Counted,
     {"zavřen", "jen z 490 ms"}},
    {"PortStopsCountingMidGate",
     Wave(1000),
     From(50, Answering(binding::kPortSamples)),
     1000,
     ReadingMethod::Counted,
     {"přestal počítat", "jen z 490 ms"}},
    {"PortClosedBeforeItsSecondCount",
     Wave(1000),
     From(1, Answering(binding::kNoPortOpen)),
     0,
     ReadingMethod::Counted,
     {"zavřen", "Nestihlo se nic spočítat"}},
    {"NoPort",
     Answering(binding::kNoPortOpen),
     kNothingHappens,
     0,
     ReadingMethod::NoPort,
     {"Není otevřen žádný port"}},
    {"CountingPortOpensInANoPortGate",
     Answering(binding::kNoPortOpen),
     From(30, Wave(1000)),
     1000,
     ReadingMethod::Counted,
     {"otevřen až během měření", "jen z 700 ms"}},
    {"SamplingPortOpensInANoPortGate",
     Answering(binding::kNoPortOpen),
     From(3, Answering(binding::kPortSamples)),
     0,
     ReadingMethod::NoPort,
     {"nebyl otevřen žádný port", "další měření"}},
};

class CountingGate : public ::testing::TestWithParam<CountRow> {};

TEST_P(CountingGate, ReadsTheRateOverTheTimeCountedAndMarksWhatMayBeWrong)
{
    const CountRow& row = GetParam();
    CountingPort port;
    port.line = row.atStart;
    WaitingPump pump{port, row.lateNs, row.lateAtEndNs};
    pump.atWake = [&port, &row](int n) { row.atWake(port, n); };
    FrequencyGate gate(port);

    const std::int32_t count = gate.Measure(pump).hz;

    const readings::Reading& reading = gate.LastReading();
    EXPECT_EQ(count, row.hz);
    EXPECT_EQ(reading.hz, row.hz);
    EXPECT_EQ(reading.method, row.method);
    EXPECT_EQ(reading.mark.marked, !row.note.empty()) << reading.mark.note;
    for (const std::string& words : row.note) {
        EXPECT_NE(reading.mark.note.find(words), std::string::npos) << reading.mark.note;
    }
    // Waited on the event loop, never spun: no REALTIME, no CTS, no pump().
    EXPECT_EQ(port.calls, (Calls{"TIMEINIT"}));
    EXPECT_EQ(port.ctsCalls, 0);
    EXPECT_EQ(pump.pumps, 0);
}

INSTANTIATE_TEST_SUITE_P(FrequencyGate, CountingGate, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CountingGate, WaitsInSlicesAndBoundsTheSecondsEndBetweenTwoCloseCounts)
{
    CountingPort port;
    port.line = Wave(440);
    port.callNs = 1000;
    WaitingPump pump{port};
    std::vector<std::int64_t> countedAt;
    port.count = [&port, &countedAt](binding::CtsCount& reading) {
        reading = port.line.CountAt(port.nowNs);
        countedAt.push_back(port.nowNs);
        port.nowNs += port.callNs;
        return binding::kPortCounts;
    };

    FrequencyGate(port).Measure(pump);

    // Ten-millisecond slices up to a millisecond before the end, a count
    // after each; then counts back to back.
    std::vector<std::int32_t> slices(99, FrequencyGate::kCountRefreshMs);
    slices.push_back(9);
    EXPECT_EQ(pump.waits, slices);
    // The ask before TIMEINIT, the start, then one count per wake.
    ASSERT_GT(countedAt.size(), 102U);
    EXPECT_EQ(countedAt[1], 0);
    for (std::size_t wake = 1; wake <= 99; ++wake) {
        EXPECT_EQ(countedAt[1 + wake] / kMs, static_cast<std::int64_t>(wake) * 10) << wake;
    }
    // The last two counts lie one call apart around one second after the first.
    const std::int64_t last = countedAt.back();
    const std::int64_t beforeLast = countedAt[countedAt.size() - 2];
    EXPECT_GE(last, 1000 * kMs);
    EXPECT_LT(beforeLast, 1000 * kMs);
    EXPECT_EQ(last - beforeLast, port.callNs);
}

// The re-arm of a port's interrupt may hold its first count up to 200 ms:
// the gate's end then comes before a second of the port's time has passed,
// and the rate over what was counted is no count of a second.
TEST(CountingGate, SecondThatIsNeverBoundedIsMarked)
{
    for (const std::int64_t lateNs : {0L, 800'000L, 2 * kMs, 200 * kMs}) {
        CountingPort port;
        port.line = Wave(1000);
        port.callNs = 1000;
        bool first = true;
        port.count = [&port, &first, lateNs](binding::CtsCount& reading) {
            if (first && port.calls.size() == 1) { // the first count after TIMEINIT
                port.nowNs += lateNs;
                first = false;
            }
            reading = port.line.CountAt(port.nowNs);
            port.nowNs += port.callNs;
            return binding::kPortCounts;
        };
        WaitingPump pump{port};
        FrequencyGate gate(port);

        // Over 800 ms, the rate may be off by one in the last place.
        EXPECT_NEAR(gate.Measure(pump).hz, 1000, 1) << lateNs;

        const readings::Reading& reading = gate.LastReading();
        const bool bounded = lateNs < FrequencyGate::kCloseInMs * kMs;
        EXPECT_EQ(reading.mark.marked, !bounded) << lateNs << ": " << reading.mark.note;
        if (!bounded) {
            EXPECT_NE(reading.mark.note.find("celou sekundu po prvním čtení"), std::string::npos)
                << reading.mark.note;
        }
    }
}

TEST(CountingGate, WaitsOnlyForWhatIsLeftOfTheSecond)
{
    CountingPort port;
    port.line = Answering(binding::kNoPortOpen);
    WaitingPump pump{port};
    // A wake that comes 5.5 ms late leaves the clock at 995.
    pump.atWake = [&port](int n) {
        if (n == 99) {
            port.nowNs += 5'500'000;
        }
    };

    FrequencyGate(port).Measure(pump);

    ASSERT_EQ(pump.waits.size(), 101U);
    EXPECT_EQ(pump.waits[99], 4) << "up to a millisecond before the end";
    EXPECT_EQ(pump.waits[100], 1) << "then to the end";
    EXPECT_EQ(std::accumulate(pump.waits.begin(), pump.waits.end(), 0), 995);
}

// Counting the rises alone would read 441 where a rise falls in the
// late end; half the changes per second reads the whole number whatever
// the gate's length and the wave's phase.
TEST(CountingGate, WholeHertzReadsExactlyWhateverTheEndAndThePhase)
{
    for (const double hz : {1.0, 50.0, 440.0, 1000.0, 10000.0, 100000.0, 1e6}) {
        for (const std::int64_t lateAtEndNs : {0L, 300'000L, 900'000L, 1'700'000L, 250 * kMs}) {
            for (const double phase : {0.0, 0.25, 0.5, 0.999}) {
                CountingPort port;
                port.line = Wave(hz);
                port.line.phaseNs = static_cast<std::int64_t>(phase * 1e9 / hz);
                port.callNs = 1500;
                WaitingPump pump{port, 0, lateAtEndNs};
                FrequencyGate gate(port);

                EXPECT_EQ(gate.Measure(pump).hz, static_cast<std::int32_t>(hz))
                    << hz << " Hz, end " << lateAtEndNs << " ns late, phase " << phase;
                EXPECT_FALSE(gate.LastReading().mark.marked);
            }
        }
    }
}

TEST(CountingGate, GatesOfEveryKindFollowOneAnother)
{
    CountingPort port;
    FrequencyGate gate(port);
    WaitingPump pump{port};

    port.line = Answering(binding::kNoPortOpen);
    EXPECT_EQ(gate.Measure(pump).hz, 0);
    EXPECT_EQ(gate.LastReading().method, ReadingMethod::NoPort);

    port.line = Wave(440);
    EXPECT_EQ(gate.Measure(pump).hz, 440);
    EXPECT_EQ(gate.LastReading().method, ReadingMethod::Counted);
    EXPECT_FALSE(gate.LastReading().mark.marked) << "nothing of the no-port gate is left";

    // A port that cannot count: the sampling gate, with its bracket.
    port.line = Answering(binding::kPortSamples);
    port.clock = [] { return FrequencyGate::kGateMs; };
    port.calls.clear();
    EXPECT_EQ(gate.Measure(pump).hz, 0);
    EXPECT_EQ(gate.LastReading().method, ReadingMethod::Sampled);
    EXPECT_EQ(port.calls, (Calls{"REALTIME -1", "TIMEINIT", "REALTIME 0"}));
}

} // namespace
} // namespace tests
