// SPDX-License-Identifier: GPL-3.0-or-later
// What the port's view of CTS does to a gate: a port that cannot see CTS
// measures nothing, and one whose samples are cached or slow states a limit.
#include "meter/FrequencyGate.h"
#include "meter/ReadingCsv.h"
#include "meter/ReadingStatistics.h"
#include "tests/meter/GateScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using meter::ReadingMethod;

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

        const meter::Reading& reading = gate.LastReading();
        EXPECT_EQ(reading.method, ReadingMethod::Blind);
        EXPECT_TRUE(reading.mark.marked);
        EXPECT_NE(reading.mark.note.find("(cdc_acm) nevidí vstup CTS"), std::string::npos)
            << reading.mark.note;
        // Waited out on the event loop: no sample, no raised scheduling.
        EXPECT_EQ(port.ctsCalls, 0);
        EXPECT_EQ(port.calls, std::vector<std::string>{"TIMEINIT"});
        EXPECT_GE(waits, 1);
        EXPECT_GE(now, FrequencyGate::kGateMs);
        // Counted with the gates that measured nothing, apart from the readings.
        EXPECT_EQ(meter::ReadingStatistics::KindOf(reading), meter::ReadingStatistics::Kind::NoPort);
        EXPECT_EQ(meter::ReadingCsv::MethodName(reading.method), "blind");
    }
}

/// A gate of 100 samples a millisecond of a 50 % wave of `hz`, each showing
/// the status the driver refreshed at the start of its millisecond.
std::vector<Pass> CachedEveryMillisecond(double hz)
{
    constexpr double kPhase = 0.123;
    std::vector<Pass> passes;
    for (int n = 0; n < 100'000; ++n) {
        const double ms = n / 100.0;
        const double cycles = hz * std::floor(ms) / 1000 + kPhase;
        const bool high = cycles - std::floor(cycles) < 0.5;
        passes.push_back({static_cast<binding::ElapsedMs>(ms), static_cast<binding::LineSample>(high ? 1 : 0),
                          std::llround(ms * 1e6)});
    }
    return passes;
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
    for (const LimitRow row : {LimitRow{100, 100, false}, LimitRow{200, 200, false}, LimitRow{300, 300, true},
                               LimitRow{1100, 100, false}}) {
        FakePort port;
        GiveView(port, PORT_SIGHT_CACHED, 1'000'000, "pl2303");
        ScriptPasses(port, CachedEveryMillisecond(row.hz));
        FrequencyGate gate(port);

        // Within one count: the first sample has no earlier one to rise from.
        EXPECT_NEAR(gate.Measure([] {}).hz, row.reads, 1) << row.hz << " Hz";

        const meter::Reading& reading = gate.LastReading();
        EXPECT_EQ(reading.method, ReadingMethod::Sampled);
        EXPECT_EQ(reading.mark.marked, row.marked) << row.hz << " Hz: " << reading.mark.note;
        EXPECT_NE(reading.caveat.find("pod 250 Hz"), std::string::npos) << reading.caveat;
        EXPECT_NE(reading.caveat.find("bez označení"), std::string::npos) << reading.caveat;
        if (row.marked) {
            EXPECT_NE(reading.mark.note.find("meze 250 Hz"), std::string::npos) << reading.mark.note;
        }
    }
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

} // namespace
} // namespace tests
