// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/KeptSpan.h"

#include <algorithm>
#include <utility>

namespace record {

KeptSpan::KeptSpan(RecordClocks clocks, std::chrono::days keptFor)
    : clocks_(std::move(clocks)), keptFor_(keptFor)
{
}

void KeptSpan::Opened(std::optional<Clock::time_point> newest)
{
    if (anchor_) {
        return; // opened afresh after a failure: this run's time goes on
    }
    const Clock::time_point wall = clocks_.wall();
    // A record whose newest reading lies ahead of the clock (the clock was
    // put back) is kept by the clock: its readings are not old.
    anchor_ = newest ? std::min(*newest, wall) : wall;
    anchoredAt_ = clocks_.steady();
}

KeptSpan::Clock::time_point KeptSpan::RecordTime() const
{
    if (!anchor_) {
        return clocks_.wall();
    }
    const auto since = clocks_.steady() - anchoredAt_;
    return *anchor_ + std::chrono::duration_cast<Clock::duration>(since);
}

KeptSpan::Clock::time_point KeptSpan::Oldest() const
{
    return std::min(RecordTime(), clocks_.wall()) - keptFor_;
}

KeptSpan::Clock::time_point KeptSpan::OldestByWallClock() const
{
    return clocks_.wall() - keptFor_;
}

std::chrono::hours KeptSpan::WallClockAhead() const
{
    const auto ahead = clocks_.wall() - RecordTime();
    return ahead > Clock::duration::zero() ? std::chrono::floor<std::chrono::hours>(ahead)
                                           : std::chrono::hours(0);
}

} // namespace record
