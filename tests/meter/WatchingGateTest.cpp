// SPDX-License-Identifier: GPL-3.0-or-later
// The sampling gate that spins no core: once a refresh on a port whose
// status is cached, asleep in between; asleep in CTSWAIT until the line
// changes where the port tells of its changes.
#include "meter/FrequencyGate.h"
#include "tests/meter/GateScript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using readings::ReadingMethod;
using Calls = std::vector<std::string>;

constexpr std::int64_t kUs = 1'000;
constexpr std::int64_t kMs = 1'000'000;

void GiveView(FakePort& port, std::int16_t sight, std::int64_t refreshNs)
{
    port.view = [=](binding::CtsView& view) {
        view.sight = sight;
        view.counting = PORT_COUNTING_NONE;
        view.refresh_ns = refreshNs;
        std::snprintf(view.driver, sizeof view.driver, "%s",
                      sight == PORT_SIGHT_CACHED ? "pl2303" : "serial8250");
        return binding::ViewAnswer{1};
    };
}

struct WatchRow {
    const char* name;
    bool tellsChanges;
    std::int16_t sight;
    std::int64_t refreshNs;
    double hz;
    /// The thread's naps come back this late.
    std::int64_t napLateNs;
    /// At most this many samples (CTS), naps and waits (CTSWAIT) in the gate.
    long mostSamples;
    long mostNaps;
    long mostWaits;
    /// Empty: not marked; otherwise words the note holds.
    std::string note;
};

void PrintTo(const WatchRow& row, std::ostream* out)
{
    *out << row.name;
}

class WatchingGate : public ::testing::TestWithParam<WatchRow> {};

TEST_P(WatchingGate, LooksNoMoreOftenThanThePortCanShowAndReadsRight)
{
    const WatchRow& row = GetParam();
    WatchedPort port;
    port.hz = row.hz;
    port.refreshNs = row.refreshNs;
    port.tellsChanges = row.tellsChanges;
    port.napLateNs = row.napLateNs;
    GiveView(port, row.sight, row.refreshNs);
    FrequencyGate gate(port, port.Nap());

    const std::int32_t hz = gate.Measure([] {}).hz;

    const readings::Reading& reading = gate.LastReading();
    EXPECT_EQ(reading.method, ReadingMethod::Sampled);
    if (row.note.empty()) {
        EXPECT_NEAR(hz, row.hz, 1);
    }
    EXPECT_EQ(reading.mark.marked, !row.note.empty()) << reading.mark.note;
    EXPECT_NE(reading.mark.note.find(row.note), std::string::npos) << reading.mark.note;
    EXPECT_LE(port.ctsCalls, row.mostSamples);
    EXPECT_LE(port.naps, row.mostNaps);
    EXPECT_LE(port.ctsWaitCalls, row.mostWaits);
    // Under the same raised scheduling as a spinning gate.
    EXPECT_EQ(port.calls, (Calls{"REALTIME -1", "TIMEINIT", "REALTIME 0"}));
}

const WatchRow kWatchRows[] = {
    // A pl2303 refreshed every millisecond: a sample a refresh, a nap between.
    {"PacedToTheRefresh", false, PORT_SIGHT_CACHED, kMs, 100, 0, 1001, 1000, 1, ""},
    {"PacedSteadyLine", false, PORT_SIGHT_CACHED, kMs, 0, 0, 1001, 1000, 1, ""},
    // Naps 300 µs late: the pace keeps to its grid, skipping what it missed.
    {"PacedNapsLate", false, PORT_SIGHT_CACHED, kMs, 100, 300 * kUs, 1001, 1000, 1, ""},
    // Naps 3 ms late: gaps that can hold a 2.5 ms phase of 200 Hz, which
    // reads whatever the late samples fold it to, marked.
    {"PacedNapsFarTooLate", false, PORT_SIGHT_CACHED, kMs, 200, 3 * kMs, 300, 300, 1, "přerušeno"},
    // A port that tells of its changes: a wake-up and a sample a change.
    {"WaitsForEachChange", true, PORT_SIGHT_FRESH, 0, 1000, 0, 2001, 0, 2002, ""},
    // A steady line: asleep in CTSWAIT all along, which is watched, not away.
    {"WaitsOnASteadyLine", true, PORT_SIGHT_FRESH, 0, 0, 0, 1, 0, 101, ""},
    {"WaitsOnACachedStatus", true, PORT_SIGHT_CACHED, kMs, 100, 0, 201, 0, 302, ""},
};

INSTANTIATE_TEST_SUITE_P(FrequencyGate, WatchingGate, ::testing::ValuesIn(kWatchRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A port that stops telling of its changes mid-gate (switched, closed) is
// sampled at a pace for the rest of the gate: the gate ends on time.
TEST(WatchingGate, PortThatStopsTellingIsSampledAtAPace)
{
    WatchedPort port;
    port.hz = 100;
    port.refreshNs = 0;
    port.tellsChanges = true;
    int waits = 0;
    port.wait = [&port, &waits](binding::LineSample level, binding::WaitUs timeoutUs) {
        if (++waits > 50) {
            return binding::WaitAnswer{-1};
        }
        port.tellsChanges = true;
        // As WatchedPort waits: to the next change, or the timeout.
        const std::int64_t until = port.nowNs + std::int64_t{timeoutUs} * 1'000;
        for (std::int64_t at = port.nowNs; at <= until; at += 1'000) {
            if (port.StatusAt(at) != level) {
                port.nowNs = at;
                return binding::WaitAnswer{1};
            }
        }
        port.nowNs = until;
        return binding::WaitAnswer{0};
    };
    GiveView(port, PORT_SIGHT_FRESH, 0);
    FrequencyGate gate(port, port.Nap());

    EXPECT_NEAR(gate.Measure([] {}).hz, 100, 1);
    EXPECT_FALSE(gate.LastReading().mark.marked) << gate.LastReading().mark.note;
    EXPECT_GT(port.naps, 0);
    EXPECT_LE(port.ctsCalls, 1000 + 51);
}

// Without the fine clock the time a sleeping gate left unwatched cannot be
// told: such a library's cached port is sampled back to back, as ever.
TEST(WatchingGate, LibraryWithoutTheFineClockSpins)
{
    WatchedPort port;
    port.hz = 100;
    port.fineClock = [] { return binding::kNoFineClock; };
    port.tellsChanges = true;
    GiveView(port, PORT_SIGHT_CACHED, kMs);
    FrequencyGate gate(port, port.Nap());

    EXPECT_NEAR(gate.Measure([] {}).hz, 100, 1);
    EXPECT_EQ(port.naps, 0);
    EXPECT_EQ(port.ctsWaitCalls, 0);
    EXPECT_GT(port.ctsCalls, 100'000);
}

} // namespace
} // namespace tests
