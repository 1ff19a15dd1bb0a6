// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/RecordClocks.h"

#include <chrono>
#include <optional>

namespace record {

/// Where the record's kept days begin, by the record's own time rather than
/// the wall clock alone.
///
/// A wall clock that jumps ahead (a dead RTC battery, a bad NTP answer)
/// would make every reading look old at once. So the record's own time is
/// its newest reading when the writer first opened it (or the wall clock
/// then, for an empty record), moved on by the steady clock, which does not
/// jump; readings are dropped only where both that time and the wall clock
/// call them old. A clock that jumped ahead thus costs no reading in the
/// run that meets it: the next run counts from the readings this one wrote.
class KeptSpan {
public:
    using Clock = std::chrono::system_clock;

    /// The wall clock this far past the record's own time is told.
    static constexpr std::chrono::hours kToldAhead{24};

    KeptSpan(RecordClocks clocks, std::chrono::days keptFor);

    /// The record was opened; `newest` is its newest reading. Only the first
    /// opening of a run sets the record's own time.
    void Opened(std::optional<Clock::time_point> newest);
    /// Readings taken before this are to be dropped.
    Clock::time_point Oldest() const;
    /// Readings taken before this would be dropped by the wall clock alone.
    Clock::time_point OldestByWallClock() const;
    /// How far the wall clock reads past the record's own time (0 when not).
    std::chrono::hours WallClockAhead() const;

private:
    /// The record's own time now.
    Clock::time_point RecordTime() const;

    RecordClocks clocks_;
    std::chrono::days keptFor_;
    std::optional<Clock::time_point> anchor_;
    std::chrono::steady_clock::time_point anchoredAt_;
};

} // namespace record
