// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingRecord.h"

#include <algorithm>
#include <utility>

namespace readings {

// A capacity of 0 is raised to 1, so the newest reading always has room.
ReadingRecord::ReadingRecord(Clock::time_point started, std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), since_(started)
{
}

void ReadingRecord::Add(RecordedReading entry)
{
    // The statistics take the reading before any drop, so they keep counting readings the record
    // no longer holds.
    statistics_.Add(entry.reading);
    perPort_[entry.port == ComPort::COM1 ? 0 : 1].Add(entry.reading);
    // entries_ never grows past capacity_, so one drop per new reading is enough.
    if (entries_.size() == capacity_) {
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back(std::move(entry));
}

void ReadingRecord::RestartStatistics(Clock::time_point now)
{
    // Only the statistics start afresh; entries_ and dropped_ stay as they were.
    statistics_ = ReadingStatistics{};
    perPort_ = {};
    since_ = now;
    restarted_ = true;
}

} // namespace readings
