// SPDX-License-Identifier: GPL-3.0-or-later
// The logger's gate ticks: which gates count as late or skipped, and that the
// schedule keeps its ticks without making up for the ones that passed.
#include "logger/GateSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tests {
namespace {

using logger::GateSchedule;
using namespace std::chrono_literals;

struct GateTimes {
    std::chrono::milliseconds startAfterDue; ///< the wake-up's delay
    std::chrono::milliseconds lasted;        ///< the gate's run, start to end
};

struct ScheduleRow {
    const char* name;
    std::vector<GateTimes> gates;
    std::uint64_t notOnTime;
    std::chrono::milliseconds lastDue; ///< after the first tick at 0
};

class GateScheduleCases : public ::testing::TestWithParam<ScheduleRow> {};

TEST_P(GateScheduleCases, CountsLateAndSkippedGates)
{
    const ScheduleRow& row = GetParam();
    const GateSchedule::Clock::time_point zero{};
    GateSchedule schedule(zero, 1500ms);
    for (const GateTimes& gate : row.gates) {
        const auto start = schedule.Due() + gate.startAfterDue;
        schedule.StartedAt(start);
        schedule.EndedAt(start + gate.lasted);
    }
    EXPECT_EQ(schedule.NotOnTime(), row.notOnTime);
    EXPECT_EQ(schedule.Due() - zero, row.lastDue);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GateScheduleCases,
    ::testing::Values(ScheduleRow{"OnTime", {{1ms, 1000ms}, {2ms, 1001ms}, {0ms, 1000ms}}, 0, 4500ms},
                      ScheduleRow{"JustInTime", {{100ms, 1000ms}}, 0, 1500ms},
                      ScheduleRow{
                          "StartedLate", {{0ms, 1000ms}, {101ms, 1000ms}, {350ms, 1000ms}}, 2, 4500ms},
                      // Started late enough to end after the next tick: late, and that
                      // tick skipped.
                      ScheduleRow{"LateAndSkipping", {{600ms, 1000ms}}, 2, 3000ms},
                      // The process stopped for 4 s inside a gate: two ticks passed.
                      ScheduleRow{"StoppedInAGate", {{0ms, 5000ms}, {1ms, 1000ms}}, 3, 7500ms},
                      ScheduleRow{"EndedOnTheTick", {{0ms, 1500ms}}, 0, 1500ms}),
    [](const auto& row) { return row.param.name; });

} // namespace
} // namespace tests
