// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/ProvenLimit.h"
#include "readings/ReadingMark.h"

#include <cstdint>
#include <optional>
#include <string>

namespace meter {

/// The highest frequency that a port's own count gives right, where its
/// view states one, and what it means for a counted reading.
///
/// Some drivers lose changes that no parity shows: an 8250 whose interrupt
/// comes late merges three changes into one and keeps the parity, a pl011 or
/// a GPIO line counts only a level that differs from the last one seen and
/// loses a pair unseen. Their view states the shortest high or low phase the
/// count shows right; a square wave keeps its phases that long up to
/// 1 / (2 x phase). A reading at or above that is marked; below it, a narrow
/// pulse may still vanish, as the caveat says. A proven view (the user's
/// loopback check) stands in place of the driver's model.
class CountLimit {
public:
    explicit CountLimit(const std::optional<binding::CtsView>& view) noexcept;

    /// Whether the port states a limit at all.
    bool Stated() const noexcept { return limitHz_ > 0; }
    std::int32_t LimitHz() const noexcept { return limitHz_; }

    /// The text every counted reading of the port carries; empty where none
    /// is stated.
    std::string Caveat() const;
    /// `mark` with the reading `hz` marked where it reaches the limit.
    readings::ReadingMark Applied(std::int32_t hz, readings::ReadingMark mark) const;

private:
    std::optional<ProvenLimit> proven_;
    std::int64_t phaseNs_ = 0;
    std::int32_t limitHz_ = 0;
};

} // namespace meter
