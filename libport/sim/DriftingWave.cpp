// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/DriftingWave.h"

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
    amountSlope_ = std::ldexp(drift.amountHz * 1e-9, 64);
    // The integral of amount * sin(2 pi t / P) from 0 is
    // amount * P / (2 pi) * (1 - cos(2 pi t / P)) = amount * P / pi * sin^2(pi t / P).
    offsetScale_ = amountSlope_ * period / std::numbers::pi;
    slowestSlope_ = static_cast<double>(wave.PhasePerNs()) - amountSlope_;
}

DriftingWave::Phase DriftingWave::PhaseAt(std::uint64_t ns) const noexcept
{
    // The remainder keeps the angle exact however long the clock has run; the
    // sine squared keeps the offset's relative precision near its zero.
    const double half = static_cast<double>(ns % periodNs_) * radiansPerNs_ / 2;
    const double sine = std::sin(half);
    return wave_.PhaseAt(ns) + static_cast<Phase>(offsetScale_ * sine * sine);
}

double DriftingWave::SlopeAt(std::uint64_t ns) const noexcept
{
    const double angle = static_cast<double>(ns % periodNs_) * radiansPerNs_;
    return static_cast<double>(wave_.PhasePerNs()) + amountSlope_ * std::sin(angle);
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

DriftingWave::Point DriftingWave::FirstReaching(Phase target, Point below, Point reached) const noexcept
{
    Point from = target - below.phase < reached.phase - target ? below : reached;
    while (reached.ns - below.ns > 1) {
        const double gap = from.phase >= target ? -static_cast<double>(from.phase - target)
                                                : static_cast<double>(target - from.phase);
        // Aim at the first whole ns past the root; from a point already
        // there, look one ns earlier.
        double step = std::ceil(gap / SlopeAt(from.ns));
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
