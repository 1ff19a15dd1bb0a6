// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/ProvenLimit.h"
#include "readings/ReadingMark.h"

#include <cstdint>
#include <optional>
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
/// is a quarter of the effective sampling rate, lower still where the view
/// states a shortest phase the port shows right. A reading at or above it is
/// marked; so is one whose gate saw a phase shorter than the port resolves
/// (two effective spacings), whatever its rate: a train of narrow pulses
/// whose period is long loses the pulses that fall between refreshes. Below
/// the limit no mark can tell a faster signal that folded into a slower one.
/// A proven view (the user's loopback check) stands in place of the model.
class SampleLimit {
public:
    /// The port's view where the library tells it; the spacing the gate's
    /// looks at the line achieved over its second (0: none taken); the
    /// shortest whole phase the gate saw (0: none seen).
    SampleLimit(const std::optional<binding::CtsView>& view, double achievedNs,
                double shortestPhaseNs) noexcept;

    /// Whether the port states a limit at all.
    bool Stated() const noexcept { return limitHz_ > 0; }
    std::int32_t LimitHz() const noexcept { return limitHz_; }

    /// The text every reading of the port carries: the limit, and that a
    /// faster signal can read lower without a mark. Empty where none is stated.
    std::string Caveat() const;
    /// `mark` with the reading `hz` marked where it is at or above the limit,
    /// or where the gate saw a phase too short for the port.
    readings::ReadingMark Applied(std::int32_t hz, readings::ReadingMark mark) const;

private:
    readings::ReadingMark AppliedModel(std::int32_t hz, readings::ReadingMark mark) const;
    readings::ReadingMark AppliedPhase(readings::ReadingMark mark) const;

    std::optional<ProvenLimit> proven_;
    std::int64_t spacingNs_ = 0;
    /// The shortest phase the port resolves.
    std::int64_t resolvesNs_ = 0;
    bool shortPhaseSeen_ = false;
    std::int32_t limitHz_ = 0;
};

} // namespace meter
