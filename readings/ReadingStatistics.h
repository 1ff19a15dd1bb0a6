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
/// signal. A reading is summed by its finest value: the precise frequency
/// timed from its rises where it has one, else its count.
class ReadingStatistics {
public:
    void Add(const Reading& reading);

    /// The value of `reading` that is summed, and plotted beside the others.
    static double ValueOf(const Reading& reading) noexcept
    {
        return reading.precise ? reading.precise->hz : double(reading.hz);
    }
    /// How many decimals that value is known to: 0 for a count.
    static int DecimalsOf(const Reading& reading) noexcept
    {
        return reading.precise ? reading.precise->Decimals() : 0;
    }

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
