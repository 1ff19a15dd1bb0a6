// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/Absences.h"
#include "meter/ReadingMark.h"

#include <cstdint>
#include <string>

namespace meter {

/// The highest frequency that a sampling gate can resolve on a port whose
/// samples are slow or show a cached status (a USB adapter's driver), and
/// what it means for that gate's reading.
///
/// A sample of such a port shows the line as it stood at the driver's latest
/// refresh, so two samples within one refresh period see the same status. The
/// samples effectively follow one another at the longer of the refresh period
/// and the spacing the gate actually achieved. A phase of the signal that
/// does not last two such spacings may fall between them unseen, and the
/// samples then show a slower signal than there is (aliasing): so the limit
/// is a quarter of the effective sampling rate. A reading at or above it is
/// marked; below it no mark can tell a faster signal that reads lower.
class SampleLimit {
public:
    /// `refreshNs` from the port's view (0: fresh and quick, no limit stated);
    /// `absences` of the gate, for the spacing of its samples.
    SampleLimit(std::int64_t refreshNs, const Absences& absences) noexcept;

    /// Whether the port states a limit at all.
    bool Stated() const noexcept { return limitHz_ > 0; }
    std::int32_t LimitHz() const noexcept { return limitHz_; }

    /// The text every reading of the port carries: the limit, and that a
    /// faster signal can read lower without a mark. Empty where none is stated.
    std::string Caveat() const;
    /// `mark` with the reading `hz` marked where it is at or above the limit.
    ReadingMark Applied(std::int32_t hz, ReadingMark mark) const;

private:
    std::int64_t spacingNs_ = 0;
    std::int32_t limitHz_ = 0;
};

} // namespace meter
