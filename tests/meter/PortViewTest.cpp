// SPDX-License-Identifier: GPL-3.0-or-later
// What the port's view of CTS does to a gate: a port that cannot see CTS
// measures nothing, and one whose samples are cached or slow states a limit.
#include "meter/FrequencyGate.h"
#include "readings/ReadingCsv.h"
#include "tests/meter/GateScript.h"
#include "tests/support/CountScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using readings::ReadingMethod;

void GiveView(FakePort& port, std::int16_t sight, std::int64_t refreshNs, const char* driver)
{
    port.view = [=](binding::CtsView& view) {
        view.sight = sight;
        view.counting = PORT_COUNTING_NONE;
        view.refresh_ns = refreshNs;
        std::snprintf(view.driver, sizeof view.driver, "%s", driver);
        return binding::ViewAnswer{1};
    };
}

// A cdc_acm port reports CTS always asserted and counts nothing: never a
// number as a measurement, not even " 0 Hz" in black.
TEST(PortView, PortThatCannotSeeCtsMeasuresNothingAndSaysWhy)
{
    for (const binding::CountAnswer counts : {binding::kPortCounts, binding::kPortSamples}) {
        FakePort port;
        GiveView(port, PORT_SIGHT_NONE, 0, "cdc_acm");
        port.line = [] { return binding::LineSample{1}; };
        port.count = [counts](binding::CtsCount& count) {
            count.level = 1;
            return counts;
        };
        binding::ElapsedMs now = 0;
        port.clock = [&now] { return now; };
        int waits = 0;
        struct Pump {
            binding::ElapsedMs& now;
            int& waits;
            void operator()() {}
            void Wait(std::int32_t ms)
            {
                ++waits;
                now += ms;
            }
        } pump{now, waits};
        FrequencyGate gate(port);

        EXPECT_EQ(gate.Measure(pump).hz, 0);

        const readings::Reading& reading = gate.LastReading();
        EXPECT_EQ(reading.method, ReadingMethod::Blind);
        EXPECT_TRUE(reading.mark.marked);
        EXPECT_NE(reading.mark.note.find("(cdc_acm) nevidí vstup CTS"), std::string::npos)
            << reading.mark.note;
        // Waited out on the event loop: no sample, no raised scheduling.
        EXPECT_EQ(port.ctsCalls, 0);
        EXPECT_EQ(port.calls, std::vector<std::string>{"TIMEINIT"});
        EXPECT_GE(waits, 1);
        EXPECT_GE(now, FrequencyGate::kGateMs);
        // A gate that measured nothing, on a port blind to CTS.
        EXPECT_EQ(reading.Kind(), readings::ReadingKind::Blind);
    }
}

/// A gate of 100 samples a millisecond of a wave of `hz`, high for `duty` of
/// each period, each sample showing the status the driver refreshed at the
/// start of its millisecond.
std::vector<Pass> CachedEveryMillisecond(double hz, double duty = 0.5)
{
    constexpr double kPhase = 0.123;
    std::vector<Pass> passes;
    for (int n = 0; n < 100'000; ++n) {
        const double ms = n / 100.0;
        const double cycles = hz * std::floor(ms) / 1000 + kPhase;
        const bool high = cycles - std::floor(cycles) < duty;
        passes.push_back({static_cast<binding::ElapsedMs>(ms), static_cast<binding::LineSample>(high ? 1 : 0),
                          std::llround(ms * 1e6)});
    }
    return passes;
}

// The samples' own spacing counts where it is longer than the refresh: a
// port whose every sample is a USB round trip of 2 ms resolves up to 125 Hz.
TEST(PortView, SlowSamplesStateTheLimitOfTheSpacingMeasured)
{
    FakePort port;
    GiveView(port, PORT_SIGHT_FRESH, 300'000, "ftdi_sio");
    std::vector<Pass> passes;
    for (int ms = 0; ms < 1000; ms += 2) {
        passes.push_back({ms, static_cast<binding::LineSample>((ms / 4) % 2), std::int64_t{ms} * 1'000'000});
    }
    ScriptPasses(port, passes);
    FrequencyGate gate(port);

    EXPECT_EQ(gate.Measure([] {}).hz, 125);
    EXPECT_TRUE(gate.LastReading().mark.marked);
    EXPECT_NE(gate.LastReading().caveat.find("pod 125 Hz"), std::string::npos) << gate.LastReading().caveat;
}

// A library that cannot tell the view, or tells a fresh and quick one,
// samples as ever: no limit, no caveat.
TEST(PortView, FreshViewOrNoneToldStatesNoLimit)
{
    for (const bool tells : {false, true}) {
        FakePort port;
        if (tells) {
            GiveView(port, PORT_SIGHT_FRESH, 0, "serial8250");
        }
        ScriptPasses(port, CachedEveryMillisecond(100));
        FrequencyGate gate(port);

        EXPECT_EQ(gate.Measure([] {}).hz, 100);
        EXPECT_TRUE(gate.LastReading().caveat.empty()) << gate.LastReading().caveat;
        EXPECT_FALSE(gate.LastReading().mark.marked) << gate.LastReading().mark.note;
    }
}

/// A view as a library fills it in for a port of `driver`.
struct ViewOf {
    std::int16_t sight = PORT_SIGHT_FRESH;
    std::int16_t counting = PORT_COUNTING_NONE;
    std::int64_t refreshNs = 0;
    std::int64_t shortestPhaseNs = 0;
    std::int32_t provenHz = 0;
    const char* driver = "";
};

void GiveView(FakePort& port, ViewOf given)
{
    port.view = [given](binding::CtsView& view) {
        view.sight = given.sight;
        view.counting = given.counting;
        view.refresh_ns = given.refreshNs;
        view.shortest_phase_ns = given.shortestPhaseNs;
        view.proven_hz = given.provenHz;
        std::snprintf(view.driver, sizeof view.driver, "%s", given.driver);
        return binding::ViewAnswer{1};
    };
}

constexpr std::int64_t kUs = 1000;
const ViewOf k8250{PORT_SIGHT_FRESH, PORT_COUNTING_DELTA, 0, 75 * kUs, 0, "serial8250"};
const ViewOf kPl011{PORT_SIGHT_FRESH, PORT_COUNTING_LEVEL, 0, 50 * kUs, 0, "uart-pl011"};
const ViewOf kUnstated{PORT_SIGHT_FRESH, PORT_COUNTING_DELTA, 0, 0, 0, "serial8250"};
const ViewOf kProven8250{PORT_SIGHT_FRESH, PORT_COUNTING_DELTA, 0, 40 * kUs, 5000, "serial8250"};
const ViewOf kPl2303{PORT_SIGHT_CACHED, PORT_COUNTING_NONE, 1'000'000, 0, 0, "pl2303"};
const ViewOf kProvenPl2303{PORT_SIGHT_CACHED, PORT_COUNTING_NONE, 1'000'000, 2'000'000, 200, "pl2303"};

struct CountedLimitRow {
    const char* name;
    ViewOf view;
    /// The rate the port's count shows.
    double counts;
    /// Empty: not marked; otherwise words of the note.
    std::string note;
    /// Words of the caveat; empty: none.
    std::string caveat;
    std::int32_t limitHz;
};

void PrintTo(const CountedLimitRow& row, std::ostream* out)
{
    *out << row.name;
}

class CountedLimit : public ::testing::TestWithParam<CountedLimitRow> {};

// A count that merges three changes into one, or loses a pair, keeps its
// parity: no interval shows it. The view's shortest phase is the limit every
// counted reading carries, and one at or above it is marked.
TEST_P(CountedLimit, EveryCountedReadingCarriesThePortsLimit)
{
    const CountedLimitRow& row = GetParam();
    CountingPort port;
    port.callNs = 1500;
    port.line.hz = row.counts;
    GiveView(port, row.view);
    WaitingPump pump{port};
    FrequencyGate gate(port);

    gate.Measure(pump);

    const readings::Reading& reading = gate.LastReading();
    EXPECT_EQ(reading.method, ReadingMethod::Counted);
    EXPECT_EQ(reading.hz, static_cast<std::int32_t>(row.counts));
    EXPECT_EQ(reading.mark.marked, !row.note.empty()) << reading.mark.note;
    EXPECT_NE(reading.mark.note.find(row.note), std::string::npos) << reading.mark.note;
    EXPECT_EQ(reading.caveat.empty(), row.caveat.empty()) << reading.caveat;
    EXPECT_NE(reading.caveat.find(row.caveat), std::string::npos) << reading.caveat;
    EXPECT_EQ(reading.limitHz, row.limitHz);
    // The note the CSV and the record keep holds the limit too.
    EXPECT_NE(reading.Note().find(row.caveat), std::string::npos) << reading.Note();
}

const CountedLimitRow kCountedLimits[] = {
    {"DeltaBelowItsLimit", k8250, 440, "", "aspoň 75 µs (pravoúhlý signál pod 6666 Hz)", 6666},
    // 20 kHz served 50 to 75 µs late: three changes a read, a third counted.
    {"DeltaMergingThreeAtATime", k8250, 6667, "meze 6666 Hz", "pod 6666 Hz", 6666},
    {"LevelBelowItsLimit", kPl011, 9999, "", "aspoň 50 µs", 10000},
    {"LevelAtItsLimit", kPl011, 10000, "meze 10000 Hz", "pod 10000 Hz", 10000},
    // Narrow pulses whose pairs a level-counting port lost: whatever is
    // left reads below the limit, which the reading names.
    {"LevelLostEveryPair", kPl011, 0, "", "bez označení", 10000},
    {"NoLimitStated", kUnstated, 20000, "", "", 0},
    {"ProvenWithinItsLimit", kProven8250, 5000, "", "prokázala, že tento port měří přesně do 5000 Hz", 5000},
    {"ProvenAboveItsLimit", kProven8250, 5001, "nad mezí 5000 Hz", "Kontrola se smyčkou", 5000},
};

INSTANTIATE_TEST_SUITE_P(PortView, CountedLimit, ::testing::ValuesIn(kCountedLimits),
                         [](const auto& row) { return std::string(row.param.name); });

/// How the gate looks at a port whose status is cached.
enum class Way {
    Spinning, ///< back to back: a library without the fine clock
    Paced,    ///< once a refresh, asleep in between
    Waiting,  ///< asleep in CTSWAIT until the status changes
};

const Way kWays[] = {Way::Spinning, Way::Paced, Way::Waiting};

const char* NameOf(Way way)
{
    return way == Way::Spinning ? "spinning" : way == Way::Paced ? "paced" : "waiting";
}

/// One gate on a port of `view` whose status shows a wave of `hz`, refreshed
/// every millisecond, looked at the way given.
readings::Reading OnCachedPort(const ViewOf& view, double hz, double duty, Way way)
{
    WatchedPort port;
    port.hz = hz;
    port.duty = duty;
    port.tellsChanges = way == Way::Waiting;
    GiveView(port, view);
    if (way == Way::Spinning) {
        ScriptPasses(port, WithoutFineClock(CachedEveryMillisecond(hz, duty)));
    }
    FrequencyGate gate(port, port.Nap());
    return gate.Measure([] {});
}

struct LimitRow {
    double hz;
    std::int32_t reads;
    bool marked;
};

// A status refreshed every millisecond resolves up to 250 Hz: every reading
// names that limit; one at or above it is marked; a faster signal folds to a
// lower reading that no mark can show, as the caveat says.
TEST(PortView, CachedStatusStatesItsLimitOnEveryReading)
{
    for (const Way way : kWays) {
        for (const LimitRow row : {LimitRow{100, 100, false}, LimitRow{200, 200, false},
                                   LimitRow{300, 300, true}, LimitRow{1100, 100, false}}) {
            const readings::Reading reading = OnCachedPort(kPl2303, row.hz, 0.5, way);

            // Within one count: the first sample has no earlier one to rise from.
            EXPECT_NEAR(reading.hz, row.reads, 1) << row.hz << " Hz " << NameOf(way);
            EXPECT_EQ(reading.method, ReadingMethod::Sampled);
            EXPECT_EQ(reading.mark.marked, row.marked)
                << row.hz << " Hz " << NameOf(way) << ": " << reading.mark.note;
            EXPECT_NE(reading.caveat.find("pod 250 Hz"), std::string::npos) << reading.caveat;
            EXPECT_NE(reading.caveat.find("bez označení"), std::string::npos) << reading.caveat;
            if (row.marked) {
                EXPECT_NE(reading.mark.note.find("meze 250 Hz"), std::string::npos) << reading.mark.note;
            }
        }
    }
}

// 1990 Hz folds to 10 Hz on a status refreshed every millisecond: no mark
// can show it, so the CSV line, as the record's note, names the limit.
TEST(PortView, LimitGoesWithTheReadingIntoItsCsvLine)
{
    for (const Way way : kWays) {
        const readings::Reading reading = OnCachedPort(kPl2303, 1990, 0.5, way);
        EXPECT_NEAR(reading.hz, 10, 1) << NameOf(way);

        const readings::RecordedReading entry{{}, readings::ComPort::COM2, reading};
        const std::string line = readings::ReadingCsv(readings::ReadingCsv::LineEnd::Lf).Line(entry);
        EXPECT_EQ(line.find(",sampled,0,\n"), std::string::npos) << line;
        EXPECT_NE(line.find(",sampled,0,\"Port ukazuje vstup CTS nanejvýš jednou za 1,0 ms"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("pod 250 Hz"), std::string::npos) << line;
    }
}

struct SampledLimitRow {
    const char* name;
    ViewOf view;
    double hz;
    double duty;
    bool marked;
    /// Words of the note where marked.
    std::string note;
    std::int32_t limitHz;
};

void PrintTo(const SampledLimitRow& row, std::ostream* out)
{
    *out << row.name;
}

class SampledLimit : public ::testing::TestWithParam<SampledLimitRow> {};

// A port refreshed every millisecond resolves a phase of two: a train of
// narrow pulses, caught by a refresh or not, shows phases of one refresh,
// whatever its rate, and is marked; a wave whose phases it resolves is not.
TEST_P(SampledLimit, PhaseTooShortForThePortIsMarkedWhateverItsRate)
{
    const SampledLimitRow& row = GetParam();
    for (const Way way : kWays) {
        const readings::Reading reading = OnCachedPort(row.view, row.hz, row.duty, way);

        EXPECT_EQ(reading.mark.marked, row.marked)
            << reading.hz << " Hz " << NameOf(way) << ": " << reading.mark.note;
        EXPECT_NE(reading.mark.note.find(row.note), std::string::npos)
            << NameOf(way) << ": " << reading.mark.note;
        EXPECT_EQ(reading.limitHz, row.limitHz) << NameOf(way);
        EXPECT_FALSE(reading.caveat.empty());
    }
}

const SampledLimitRow kSampledLimits[] = {
    // 0.5 ms pulses every 10 ms, read as 100 Hz or less, far below 250 Hz.
    {"NarrowPulsesAt100Hz", kPl2303, 100, 0.05, true, "fázi kratší než 2,0 ms", 250},
    {"NarrowPulsesAt10Hz", kPl2303, 10, 0.005, true, "fázi kratší než 2,0 ms", 250},
    {"ShortLowPhases", kPl2303, 50, 0.96, true, "fázi kratší než 2,0 ms", 250},
    {"WidePulses", kPl2303, 50, 0.2, false, "", 250},
    {"SquareWave", kPl2303, 100, 0.5, false, "", 250},
    {"ProvenWithin", kProvenPl2303, 100, 0.5, false, "", 200},
    {"ProvenAbove", kProvenPl2303, 220, 0.5, true, "nad mezí 200 Hz", 200},
    {"ProvenPulseNarrowerThanProven", kProvenPl2303, 50, 0.05, true, "fázi kratší než 3,0 ms", 200},
};

INSTANTIATE_TEST_SUITE_P(PortView, SampledLimit, ::testing::ValuesIn(kSampledLimits),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tests
