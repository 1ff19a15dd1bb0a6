// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/Reading.h"
#include "readings/RunningSummary.h"

#include <cstdint>

namespace readings {

/// The statistics of the readings since they were last started afresh.
/// Good readings and marked ones are summed apart, so that a gate the system
/// interrupted (a reading that may be low) never moves the good readings'
/// mean or spread. A gate that measured nothing (no port, or a port blind to
/// CTS) is only counted, in neither summary, since its 0 is no value of any
/// signal.
class ReadingStatistics {
public:
    void Add(const Reading& reading);

    const RunningSummary& Good() const noexcept { return good_; }
    const RunningSummary& Marked() const noexcept { return marked_; }
    std::uint64_t NoPortCount() const noexcept { return noPort_; }
    std::uint64_t BlindCount() const noexcept { return blind_; }
    /// Every reading added, of whatever kind.
    std::uint64_t Count() const noexcept { return good_.Count() + marked_.Count() + noPort_ + blind_; }

private:
    RunningSummary good_;
    RunningSummary marked_;
    std::uint64_t noPort_ = 0;
    std::uint64_t blind_ = 0;
};

} // namespace readings
