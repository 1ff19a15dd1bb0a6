// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/Absences.h"

#include <cstdint>

namespace meter {

/// Where a gate that does not spin on CTS left the line unwatched: one that
/// sleeps between samples paced to the port's refresh, or one that sleeps
/// in CTSWAIT until the line changes.
///
/// Every sample is timed on the library's fine clock. Between two samples
/// the line is unwatched, except while the gate waits in CTSWAIT: the port
/// then tells of a change, so that time hides nothing (what the driver's
/// own latency hides, the port's view states). Unwatched time beyond the
/// pace (the port's refresh, for a paced gate; none, for a waiting one) is
/// an absence, which Absences weighs as it weighs those of a spinning gate.
class WatchedGaps {
public:
    /// `paceNs`: the spacing the gate keeps between samples while nothing
    /// holds it up; 0 for a gate that waits for changes.
    explicit WatchedGaps(std::int64_t paceNs) noexcept : paceNs_(paceNs) {}

    /// From now on the gate keeps `paceNs` between its samples.
    void SetPace(std::int64_t paceNs) noexcept { paceNs_ = paceNs; }
    /// A sample taken at `ns`.
    void Sampled(std::int64_t ns) noexcept;
    /// The gate waited in CTSWAIT from `fromNs` to `toNs`.
    void Watched(std::int64_t fromNs, std::int64_t toNs) noexcept;
    /// The gate ended at `ns`.
    void End(std::int64_t ns) noexcept;

    std::int64_t Samples() const noexcept { return samples_; }
    /// How far apart the gate's looks at the line effectively lay: for a
    /// paced gate the pace (a late sample left an absence); for a waiting
    /// one the mean unwatched time between samples.
    double SpacingNs() const noexcept;

    /// The gate's samples and absences.
    Absences AbsencesOfGate() const noexcept;

private:
    std::int64_t paceNs_;
    std::int64_t samples_ = 0;
    std::int64_t firstNs_ = 0;
    /// Unwatched time since the last sample, and since when it runs.
    std::int64_t unwatchedNs_ = 0;
    std::int64_t sinceNs_ = 0;
    std::int64_t gapsTotalNs_ = 0;
    Absences absences_;
};

} // namespace meter
