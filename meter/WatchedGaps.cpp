// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/WatchedGaps.h"

#include <algorithm>

namespace meter {

void WatchedGaps::Sampled(std::int64_t ns) noexcept
{
    if (samples_++ == 0) {
        firstNs_ = ns;
    } else {
        const std::int64_t gap = unwatchedNs_ + std::max<std::int64_t>(ns - sinceNs_, 0);
        gapsTotalNs_ += gap;
        absences_.Add(gap - paceNs_);
    }
    unwatchedNs_ = 0;
    sinceNs_ = ns;
}

void WatchedGaps::Watched(std::int64_t fromNs, std::int64_t toNs) noexcept
{
    if (samples_ == 0) {
        return;
    }
    unwatchedNs_ += std::max<std::int64_t>(fromNs - sinceNs_, 0);
    sinceNs_ = std::max(sinceNs_, toNs);
}

void WatchedGaps::End(std::int64_t ns) noexcept
{
    if (samples_ > 0) {
        unwatchedNs_ += std::max<std::int64_t>(std::min(ns, Absences::kGateNs) - sinceNs_, 0);
        sinceNs_ = std::max(sinceNs_, ns);
    }
}

double WatchedGaps::SpacingNs() const noexcept
{
    if (paceNs_ > 0) {
        // Samples on the pace's grid: one that came late, or was skipped,
        // left an absence, which the mark weighs.
        return static_cast<double>(paceNs_);
    }
    return samples_ > 1 ? static_cast<double>(gapsTotalNs_) / static_cast<double>(samples_ - 1) : 0;
}

Absences WatchedGaps::AbsencesOfGate() const noexcept
{
    Absences absences = absences_;
    if (samples_ == 0) {
        absences.AddAtStart(Absences::kGateNs);
        return absences;
    }
    absences.SetSampling(samples_, static_cast<double>(paceNs_));
    absences.AddAtStart(firstNs_);
    // After the last sample: what was left unwatched up to the gate's end.
    absences.AddAtEnd(unwatchedNs_ - paceNs_);
    return absences;
}

} // namespace meter
