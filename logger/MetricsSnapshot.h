// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/RecordedReading.h"

#include <cstdint>
#include <optional>
#include <string>

namespace logger {

/// What a scrape sees: the latest gate and the gates so far. Made on the
/// logger's thread at the end of each gate and never changed afterwards, so
/// that any number of readers may hold one while the next gate runs.
struct MetricsSnapshot {
    /// How a gate ended, as the monitoring tells them apart.
    enum class Outcome { Good, Marked, NoPort };

    /// The logger's version, for the build information.
    std::string version;
    /// The port the logger measures on.
    meter::ComPort port = meter::ComPort::COM2;
    /// None before the first gate has ended.
    std::optional<meter::RecordedReading> latest;
    std::uint64_t goodGates = 0;
    std::uint64_t markedGates = 0;
    std::uint64_t noPortGates = 0;

    /// This snapshot with `entry` as the latest gate, counted by its outcome.
    MetricsSnapshot After(const meter::RecordedReading& entry) const;

    static Outcome OutcomeOf(const meter::Reading& reading);
};

} // namespace logger
