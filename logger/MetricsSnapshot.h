// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/RecordedReading.h"

#include <cstdint>
#include <optional>
#include <string>

namespace logger {

/// What a scrape sees: the latest gate and the gates so far. Made on the
/// logger's thread at the end of each gate and never changed afterwards, so
/// that any number of readers may hold one while the next gate runs.
struct MetricsSnapshot {
    /// The logger's version, for the build information.
    std::string version;
    /// The port the logger measures on.
    readings::ComPort port = readings::ComPort::COM2;
    /// None before the first gate has ended.
    std::optional<readings::RecordedReading> latest;
    std::uint64_t goodGates = 0;
    std::uint64_t markedGates = 0;
    std::uint64_t noPortGates = 0;
    std::uint64_t blindGates = 0;
    /// Gates that started late or were skipped (GateSchedule), as the
    /// logger counts them; After leaves it as it is.
    std::uint64_t lateGates = 0;
    /// Rises of CTS since the start, as the readings tell them: each
    /// reading's rate times the time it stands for, from the end of the gate
    /// before it to its own end (the first one its gate's second). So the
    /// rise of this count between two gates, over the time between them, is
    /// the mean of the readings in between, weighted by time: on a counting
    /// port the signal's mean frequency; on a sampling one the same from
    /// what its gates saw (the half second between gates is not seen). A
    /// gate that measured nothing adds nothing.
    double rises = 0;

    /// This snapshot with `entry` as the latest gate, counted by its kind.
    MetricsSnapshot After(const readings::RecordedReading& entry) const;
};

} // namespace logger
