// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CountLimit.h"

#include "language/UserLanguage.h"
#include "meter/DurationText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meter {

CountLimit::CountLimit(const std::optional<binding::CtsView>& view) noexcept : proven_(ProvenLimit::Of(view))
{
    // A proven limit from the loopback check takes precedence over the driver's stated phase.
    if (proven_) {
        limitHz_ = proven_->Hz();
        return;
    }
    // With no view, or no positive phase, limitHz_ stays 0: Stated() is false, Caveat() is empty
    // and Applied() returns the mark unchanged.
    if (!view || view->shortest_phase_ns <= 0) {
        return;
    }
    phaseNs_ = view->shortest_phase_ns;
    // A square wave's phases last half its period.
    const double limit = std::floor(1e9 / (2 * static_cast<double>(phaseNs_)));
    limitHz_ =
        static_cast<std::int32_t>(std::clamp(limit, 1.0, double{std::numeric_limits<std::int32_t>::max()}));
}

std::string CountLimit::Caveat() const
{
    if (proven_) {
        return proven_->Caveat();
    }
    // A port that states no limit gives its counted readings no caveat.
    if (!Stated()) {
        return {};
    }
    const std::string phase = DurationText(phaseNs_);
    const std::string limit = std::to_string(limitHz_);
    return language::InUserLanguage(
        "Port počítá změny přesně jen tehdy, trvá-li každá fáze signálu aspoň " + phase +
            " (pravoúhlý signál pod " + limit +
            " Hz); kratší fáze může slít nebo ztratit, a to bez označení.",
        "The port counts changes exactly only while every phase of the signal lasts at least " + phase +
            " (a square wave below " + limit + " Hz); shorter phases it can merge or lose, without a mark.");
}

readings::ReadingMark CountLimit::Applied(std::int32_t hz, readings::ReadingMark mark) const
{
    if (proven_) {
        return proven_->Applied(hz, mark);
    }
    // Only a reading at or above the limit is marked: with a limit of 10,000 Hz, 9,999 Hz passes
    // unchanged and 10,000 Hz is marked.
    if (!Stated() || hz < limitHz_) {
        return mark;
    }
    const std::string limit = std::to_string(limitHz_);
    const std::string atLimit = language::InUserLanguage(
        "Údaj dosahuje meze " + limit +
            " Hz, nad níž port změny nespočítá spolehlivě: skutečná frekvence může být vyšší.",
        "The reading reaches the limit of " + limit +
            " Hz above which the port cannot count the changes reliably: the true frequency may be higher.");
    return mark.LedBy(atLimit);
}

} // namespace meter
