// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/TimedRises.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace meter {

void TimedRises::Restart() noexcept
{
    *this = TimedRises();
}

void TimedRises::Note(const binding::CtsEdge& edge) noexcept
{
    if (opening_ != edge.opening) {
        Restart();
        opening_ = edge.opening;
    }
    if (edge.level == 1) {
        Note(Rise{edge.at_ns, std::llabs(edge.within_ns), edge.change});
    }
}

void TimedRises::Note(const Rise& rise) noexcept
{
    // A rise that does not follow the latest one (a library that hands the
    // same change twice) adds nothing.
    if (latest_ && static_cast<std::int32_t>(rise.number - latest_->number) <= 0) {
        return;
    }
    if (!firstOfGate_ && rise.atNs >= 0) {
        firstOfGate_ = rise;
    } else if (firstOfGate_ && latest_ && rise.number - latest_->number == 2) {
        longestPeriodOfGateNs_ = std::max(longestPeriodOfGateNs_, rise.atNs - latest_->atNs);
    }
    beforeLatest_ = latest_;
    latest_ = rise;
}

void TimedRises::ClockRestarted(binding::ElapsedNs oldClockNs, binding::ElapsedNs withinNs) noexcept
{
    for (std::optional<Rise>* rise : {&latest_, &beforeLatest_}) {
        if (*rise) {
            (*rise)->atNs -= oldClockNs;
            (*rise)->withinNs += withinNs;
        }
    }
    firstOfGate_.reset();
    longestPeriodOfGateNs_ = 0;
}

std::optional<readings::PreciseFrequency> TimedRises::Between(const Rise& first, const Rise& last)
{
    const std::uint32_t changes = last.number - first.number;
    const binding::ElapsedNs spanNs = last.atNs - first.atNs;
    // Rises lie an even number of changes apart; anything else is no stream.
    if (changes == 0 || changes % 2 != 0 || spanNs <= 0) {
        return std::nullopt;
    }
    const double periods = changes / 2;
    const double seconds = static_cast<double>(spanNs) * 1e-9;
    const double hz = periods / seconds;
    const double withinNs = static_cast<double>(first.withinNs + last.withinNs + kClockNs);
    return readings::PreciseFrequency{hz, hz * withinNs / static_cast<double>(spanNs)};
}

std::optional<readings::PreciseFrequency> TimedRises::Precise(binding::ElapsedNs gateEndNs,
                                                              std::int32_t countedHz) const
{
    std::optional<readings::PreciseFrequency> precise;
    if (firstOfGate_ && latest_ && latest_->number != firstOfGate_->number) {
        precise = Between(*firstOfGate_, *latest_);
        // A period that lasted one and a half or more: a rise went unseen.
        const double meanPeriodNs = precise ? 1e9 / precise->hz : 0;
        if (precise && static_cast<double>(longestPeriodOfGateNs_) >= 1.5 * meanPeriodNs) {
            precise.reset();
        }
    } else if (beforeLatest_ && latest_) {
        precise = Between(*beforeLatest_, *latest_);
        // A line that has stayed without a rise for longer than a period (and
        // what its instants leave open) is no longer that signal.
        const double periodNs = static_cast<double>(latest_->atNs - beforeLatest_->atNs);
        const double openNs = static_cast<double>(latest_->withinNs + beforeLatest_->withinNs + kClockNs);
        if (precise && static_cast<double>(gateEndNs - latest_->atNs) > periodNs + openNs) {
            precise.reset();
        }
    }
    if (precise && std::abs(precise->hz - countedHz) >= 1.0 + precise->uncertaintyHz) {
        precise.reset();
    }
    return precise;
}

} // namespace meter
