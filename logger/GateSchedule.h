// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

namespace logger {

/// When the logger's gates are due, one every cadence as a timer ticks, and
/// how many were not on time: a gate that started more than kLate after its
/// tick, and a tick that passed while the previous gate still ran (or the
/// process was stopped), which no gate makes up for. Under load this is what
/// tells a lost gate from a quiet signal.
class GateSchedule {
public:
    using Clock = std::chrono::steady_clock;

    /// A start this much after its tick is late: far beyond the wake-up's
    /// own jitter (a millisecond or two), a fifteenth of the cadence.
    static constexpr std::chrono::milliseconds kLate{100};

    GateSchedule(Clock::time_point first, Clock::duration cadence);

    /// When the next gate is due.
    Clock::time_point Due() const noexcept { return due_; }
    /// The gate due started at `now`; counted when late.
    void StartedAt(Clock::time_point now);
    /// The gate ended at `now`: the next tick still ahead is due, and the
    /// ticks passed meanwhile are counted as skipped.
    void EndedAt(Clock::time_point now);
    /// Gates late or skipped so far.
    std::uint64_t NotOnTime() const noexcept { return notOnTime_; }

private:
    Clock::duration cadence_;
    Clock::time_point due_;
    std::uint64_t notOnTime_ = 0;
};

} // namespace logger
