// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"

#include <cstdint>
#include <optional>

namespace libport::sim {

/// A CTS line as a function of the monotonic clock: a 50 % square wave or a
/// steady level. Sampling it costs one vDSO clock read and one multiply.
class SquareWave {
public:
    /// Above the meter's 1 MHz, so that a wave a little over it (1 000 000.5 Hz) can be timed.
    static constexpr double kMaxHz = 2e6;
    /// A phase in 2^-64 cycles: whole cycles above the low 64 bits.
    __extension__ using Phase = unsigned __int128;

    static SquareWave Steady(bool high) noexcept { return SquareWave(0, high); }
    /// A wave of 0 < hz <= kMaxHz; high during the first half of each period.
    static SquareWave OfFrequency(double hz) noexcept;

    std::int16_t Sample() const noexcept { return LevelAt(common::MonotonicClock::NowNs()); }

    /// The level at an instant of the monotonic clock (ns).
    std::int16_t LevelAt(std::uint64_t ns) const noexcept
    {
        if (cyclesPerNs_ == 0) {
            return steadyLevel_;
        }
        // cyclesPerNs_ is the frequency in cycles per ns as a 0.64 fixed-point
        // fraction, so the low 64 bits of the product (plain wrapping
        // multiplication) are the phase within the present period.
        std::uint64_t phase = ns * cyclesPerNs_;
        return static_cast<std::int16_t>((phase >> 63) ^ 1U);
    }

    /// How often the line has changed from the clock's zero to an instant
    /// (ns): the half periods begun, from the same product whose low half
    /// LevelAt() reads, so the count and the level always agree. A steady
    /// line never changes.
    std::uint64_t ChangesAt(std::uint64_t ns) const noexcept
    {
        return static_cast<std::uint64_t>(PhaseAt(ns) >> 63);
    }

    /// The phase at an instant (ns), in 2^-64 cycles from the clock's zero:
    /// ChangesAt() is its whole half cycles.
    Phase PhaseAt(std::uint64_t ns) const noexcept { return static_cast<Phase>(ns) * cyclesPerNs_; }
    /// How far the phase moves in one ns, in 2^-64 cycles; 0 for a steady line.
    std::uint64_t PhasePerNs() const noexcept { return cyclesPerNs_; }
    /// The frequency as the wave keeps it; 0 for a steady line.
    double Hz() const noexcept;

    /// The instant (ns) at which ChangesAt() reaches `change`: the least t
    /// with t * cyclesPerNs_ >= change * 2^63. Only for a wave, not a steady line.
    std::uint64_t InstantOfChange(std::uint64_t change) const noexcept
    {
        const Phase target = static_cast<Phase>(change) << 63;
        return static_cast<std::uint64_t>((target + cyclesPerNs_ - 1) / cyclesPerNs_);
    }

    /// Calls visit(change, instant) for `count` consecutive changes from
    /// `first` on, oldest first, each instant as InstantOfChange() gives it:
    /// one division for the first, additions for the rest (a half period is
    /// a whole quotient and remainder of 2^63 by cyclesPerNs_). Only for a wave.
    template <class Visit> void VisitChanges(std::uint64_t first, std::uint64_t count, Visit&& visit) const
    {
        constexpr std::uint64_t half = std::uint64_t{1} << 63;
        const Phase target = static_cast<Phase>(first) << 63;
        // target = quotient * cyclesPerNs_ + remainder; the instant is the quotient rounded up.
        auto quotient = static_cast<std::uint64_t>(target / cyclesPerNs_);
        auto remainder = static_cast<std::uint64_t>(target % cyclesPerNs_);
        const std::uint64_t stepQuotient = half / cyclesPerNs_;
        const std::uint64_t stepRemainder = half % cyclesPerNs_;
        for (std::uint64_t i = 0; i < count; ++i) {
            visit(first + i, quotient + (remainder != 0 ? 1U : 0U));
            quotient += stepQuotient;
            remainder += stepRemainder; // below 2 * cyclesPerNs_ < 2^64
            if (remainder >= cyclesPerNs_) {
                remainder -= cyclesPerNs_;
                ++quotient;
            }
        }
    }

    /// The first instant (ns) after `ns` at which the line changes; none for a steady line.
    std::optional<std::uint64_t> NextChangeAfter(std::uint64_t ns) const noexcept
    {
        if (cyclesPerNs_ == 0) {
            return std::nullopt;
        }
        return InstantOfChange(ChangesAt(ns) + 1);
    }

private:
    SquareWave(std::uint64_t cyclesPerNs, bool high) noexcept
        : cyclesPerNs_(cyclesPerNs), steadyLevel_(high ? 1 : 0)
    {
    }

    std::uint64_t cyclesPerNs_;
    std::int16_t steadyLevel_;
};

} // namespace libport::sim
