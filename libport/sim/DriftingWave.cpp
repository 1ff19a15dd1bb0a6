// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/DriftingWave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace libport::sim {

bool DriftingWave::Takes(const SquareWave& wave, const Drift& drift) noexcept
{
    return wave.PhasePerNs() != 0 && drift.amountHz > 0 && drift.amountHz <= kLargestShareOfHz * wave.Hz() &&
           drift.periodNs >= kShortestPeriodNs && drift.periodNs <= kLongestPeriodNs;
}

DriftingWave::DriftingWave(SquareWave wave, Drift drift) noexcept : wave_(wave)
{
    if (!Takes(wave, drift)) {
        return;
    }
    periodNs_ = drift.periodNs;
    const auto period = static_cast<double>(drift.periodNs);
    radiansPerNs_ = 2 * std::numbers::pi / period;
    // The amount in 2^-64 cycles per ns. The integral of amount * sin(2 pi t / P)
    // from 0 is amount * P / (2 pi) * (1 - cos(2 pi t / P)) = amount * P / pi * sin^2(pi t / P).
    const double amountSlope = std::ldexp(drift.amountHz * 1e-9, 64);
    offsetScale_ = amountSlope * period / std::numbers::pi;
    slowestSlope_ = static_cast<double>(wave.PhasePerNs()) - amountSlope;
    // Each phase computed rounds its offset by far less than 2^-48 of its
    // largest value, and a ns moves the phase by the slowest slope at least.
    const double rounding = std::ldexp(offsetScale_, -48) + 2;
    surestStep_ = static_cast<Phase>(std::max(0.0, std::floor(slowestSlope_ - 2 * rounding)));
}

DriftingWave::Phase DriftingWave::PhaseAt(std::uint64_t ns) const noexcept
{
    // The remainder keeps the angle exact however long the clock has run; the
    // sine squared keeps the offset's relative precision near its zero.
    const double half = static_cast<double>(ns % periodNs_) * radiansPerNs_ / 2;
    const double sine = std::sin(half);
    return wave_.PhaseAt(ns) + static_cast<Phase>(offsetScale_ * sine * sine);
}

DriftingWave::Point DriftingWave::PointBefore(std::uint64_t change, Point after) const noexcept
{
    const Phase target = static_cast<Phase>(change) << 63;
    // At the slowest slope the phase falls short of the target this far back;
    // rounding may leave it a little short, so the span doubles until it is.
    double span = std::ceil(static_cast<double>(after.phase - target) / slowestSlope_) + 1;
    for (;;) {
        const std::uint64_t ns =
            span >= static_cast<double>(after.ns) ? 0 : after.ns - static_cast<std::uint64_t>(span);
        const Phase phase = PhaseAt(ns);
        if (phase < target) {
            return Point{ns, phase};
        }
        span *= 2;
    }
}

DriftingWave::Point DriftingWave::FirstReaching(Phase target, Point below, Point reached,
                                                std::optional<std::uint64_t> hint) const noexcept
{
    Point from = target - below.phase < reached.phase - target ? below : reached;
    if (hint && *hint > below.ns && *hint < reached.ns) {
        from = Point{*hint, PhaseAt(*hint)};
        (from.phase >= target ? reached : below) = from;
    }
    while (reached.ns - below.ns > 1) {
        if (from.phase >= target && from.phase - target < surestStep_) {
            return from; // a ns earlier the phase fell short of the target
        }
        const double gap = from.phase >= target ? -static_cast<double>(from.phase - target)
                                                : static_cast<double>(target - from.phase);
        // The phase is all but straight over a bracket of a few periods.
        const double slope =
            static_cast<double>(reached.phase - below.phase) / static_cast<double>(reached.ns - below.ns);
        // Aim at the first whole ns past the root; from a point already
        // there, look one ns earlier.
        double step = std::ceil(gap / slope);
        if (step == 0) {
            step = -1;
        }
        const double roomBelow = -static_cast<double>(from.ns - below.ns);
        const double roomAbove = static_cast<double>(reached.ns - from.ns);
        std::uint64_t ns = below.ns + (reached.ns - below.ns) / 2;
        if (step > roomBelow && step < roomAbove) {
            ns = step < 0 ? from.ns - static_cast<std::uint64_t>(-step)
                          : from.ns + static_cast<std::uint64_t>(step);
        }
        from = Point{ns, PhaseAt(ns)};
        (from.phase >= target ? reached : below) = from;
    }
    return reached;
}

std::optional<std::uint64_t> DriftingWave::NextChangeAfter(std::uint64_t ns) const noexcept
{
    if (!Drifts()) {
        return wave_.NextChangeAfter(ns);
    }
    const Point now{ns, PhaseAt(ns)};
    const Phase target = static_cast<Phase>((now.phase >> 63) + 1) << 63;
    double span = std::ceil(static_cast<double>(target - now.phase) / slowestSlope_) + 1;
    for (;;) {
        const std::uint64_t later = ns + static_cast<std::uint64_t>(span);
        const Phase phase = PhaseAt(later);
        if (phase >= target) {
            return FirstReaching(target, now, Point{later, phase}).ns;
        }
        span *= 2;
    }
}

} // namespace libport::sim
