// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ReadingStatistics.h"
#include "readings/RecordedReading.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace readings {

/// The readings of this run, for the user to look at and save, with their
/// statistics.
///
/// Memory stays bounded however long the meter runs: the record keeps the
/// latest kCapacity readings (a day at one reading every 1.5 s) and drops
/// the oldest one for each new one beyond that. The statistics take every
/// reading as it comes, in constant space, so they go on covering all
/// readings since they were last started afresh, dropped ones included.
class ReadingRecord {
public:
    using Clock = std::chrono::system_clock;

    static constexpr std::size_t kCapacity = 57'600;

    /// `started`: the time from which the statistics count.
    explicit ReadingRecord(Clock::time_point started = Clock::now(), std::size_t capacity = kCapacity);

    void Add(RecordedReading entry);

    /// The readings kept, oldest first.
    const std::deque<RecordedReading>& Entries() const noexcept { return entries_; }
    std::size_t Capacity() const noexcept { return capacity_; }
    /// How many readings were dropped to keep within the capacity.
    std::uint64_t Dropped() const noexcept { return dropped_; }

    /// The statistics of every reading, whatever its port.
    const ReadingStatistics& Statistics() const noexcept { return statistics_; }
    /// The statistics of the readings taken on `port`: what the user reads,
    /// since figures over two ports would be those of neither signal.
    const ReadingStatistics& StatisticsOf(ComPort port) const noexcept
    {
        return perPort_[port == ComPort::COM1 ? 0 : 1];
    }
    /// When the statistics were started: at the start of the record or at
    /// their last restart.
    Clock::time_point StatisticsSince() const noexcept { return since_; }
    /// True once the statistics have been started afresh.
    bool Restarted() const noexcept { return restarted_; }
    /// Starts the statistics afresh at `now`; the readings kept stay.
    void RestartStatistics(Clock::time_point now);

private:
    std::size_t capacity_;
    std::deque<RecordedReading> entries_;
    std::uint64_t dropped_ = 0;
    ReadingStatistics statistics_;
    std::array<ReadingStatistics, 2> perPort_;
    Clock::time_point since_;
    bool restarted_ = false;
};

} // namespace readings
