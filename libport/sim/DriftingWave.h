// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"
#include "libport/sim/SquareWave.h"

#include <cstdint>
#include <optional>

namespace libport::sim {

/// A CTS line whose frequency may wander, so that a slow change can be
/// watched: f(t) = f0 + amount * sin(2 pi t / period), f0 the SquareWave's
/// frequency and t the monotonic clock, so that every program on the machine
/// sees the same line at the same instant, as it does the square wave.
///
/// The phase is the integral of that frequency: the square wave's exact
/// fixed-point phase plus amount * period / pi * sin^2(pi t / period), a
/// bounded offset that never goes below zero. Samples, the count of changes
/// and the instants of the changes all read that one phase, so they agree to
/// the ns. Without a drift the line is its SquareWave, exactly and at its cost.
class DriftingWave {
public:
    /// How the frequency wanders: by up to amountHz either way, once every periodNs.
    struct Drift {
        double amountHz = 0;
        std::uint64_t periodNs = 0;
        bool operator==(const Drift&) const = default;
    };
    /// The drifts a line takes: a period from a second to a day, an amount
    /// of at most half the frequency. Within these the phase, rounding
    /// included, still grows at every ns, so each change has one instant.
    static constexpr std::uint64_t kShortestPeriodNs = 1'000'000'000;
    static constexpr std::uint64_t kLongestPeriodNs = 86'400 * kShortestPeriodNs;
    static constexpr double kLargestShareOfHz = 0.5;
    /// Whether a wave (not a steady line) takes the drift.
    static bool Takes(const SquareWave& wave, const Drift& drift) noexcept;

    /// The line without a drift.
    explicit DriftingWave(SquareWave wave) noexcept : wave_(wave) {}
    /// The wave with a drift that it takes; one it does not take leaves it steady in frequency.
    DriftingWave(SquareWave wave, Drift drift) noexcept;

    bool Drifts() const noexcept { return periodNs_ != 0; }

    std::int16_t Sample() const noexcept
    {
        if (!Drifts()) [[likely]] {
            return wave_.Sample();
        }
        return LevelAt(common::MonotonicClock::NowNs());
    }

    /// The level at an instant of the monotonic clock (ns): high after an
    /// even number of changes, as the square wave's.
    std::int16_t LevelAt(std::uint64_t ns) const noexcept
    {
        if (!Drifts()) {
            return wave_.LevelAt(ns);
        }
        return static_cast<std::int16_t>((ChangesAt(ns) & 1U) ^ 1U);
    }

    /// How often the line has changed from the clock's zero to an instant (ns).
    std::uint64_t ChangesAt(std::uint64_t ns) const noexcept
    {
        if (!Drifts()) {
            return wave_.ChangesAt(ns);
        }
        return static_cast<std::uint64_t>(PhaseAt(ns) >> 63);
    }

    /// The first instant (ns) after `ns` at which the line changes; none for a steady line.
    std::optional<std::uint64_t> NextChangeAfter(std::uint64_t ns) const noexcept;

    /// Calls visit(change, instant) for `count` consecutive changes from
    /// `first` (at least 1) on, oldest first, each at the least ns at which
    /// ChangesAt() reaches it. `reached` is an instant at which the last of
    /// them has come. Only those changes are computed, however many came before.
    template <class Visit>
    void VisitChanges(std::uint64_t first, std::uint64_t count, std::uint64_t reached, Visit&& visit) const
    {
        if (count == 0) {
            return;
        }
        if (!Drifts()) {
            wave_.VisitChanges(first, count, visit);
            return;
        }
        const Point end{reached, PhaseAt(reached)};
        Point before = PointBefore(first, end);
        // Each change is looked for first one span on from the one before:
        // the frequency moves so slowly that this is its instant or a ns off.
        std::optional<std::uint64_t> hint;
        std::uint64_t span = wave_.InstantOfChange(1);
        for (std::uint64_t change = first; change < first + count; ++change) {
            const Point at = FirstReaching(static_cast<Phase>(change) << 63, before, end, hint);
            visit(change, at.ns);
            if (change != first) {
                span = at.ns - before.ns;
            }
            hint = at.ns + span;
            before = at;
        }
    }

private:
    using Phase = SquareWave::Phase;
    /// An instant and the phase there.
    struct Point {
        std::uint64_t ns;
        Phase phase;
    };

    Phase PhaseAt(std::uint64_t ns) const noexcept;
    /// An instant before the change numbered `change`, given one after it.
    Point PointBefore(std::uint64_t change, Point after) const noexcept;
    /// The least instant at which the phase reaches `target`, between
    /// `below` (short of it) and `reached` (there): steps along the
    /// bracket's secant from the hint (else from the nearer end) to the first
    /// whole ns past the root, halving the bracket where a step would leave it.
    Point FirstReaching(Phase target, Point below, Point reached,
                        std::optional<std::uint64_t> hint = std::nullopt) const noexcept;

    SquareWave wave_;
    /// 0: no drift.
    std::uint64_t periodNs_ = 0;
    double radiansPerNs_ = 0;
    /// The phase offset's largest value, amount * period / pi, in 2^-64 cycles.
    double offsetScale_ = 0;
    /// The slowest the phase ever moves, in 2^-64 cycles per ns, and the
    /// least it grows in any one ns as computed, rounding included.
    double slowestSlope_ = 0;
    Phase surestStep_ = 0;
};

} // namespace libport::sim
