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
    static constexpr double kMaxHz = 1e6;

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
        __extension__ using Wide = unsigned __int128;
        return static_cast<std::uint64_t>((static_cast<Wide>(ns) * cyclesPerNs_) >> 63);
    }

    /// The first instant (ns) after `ns` at which the line changes; none for a steady line.
    std::optional<std::uint64_t> NextChangeAfter(std::uint64_t ns) const noexcept
    {
        if (cyclesPerNs_ == 0) {
            return std::nullopt;
        }
        // ChangesAt(t) = floor(t * cyclesPerNs_ / 2^63): the least t at which
        // it reaches one more than now.
        __extension__ using Wide = unsigned __int128;
        const Wide next = (static_cast<Wide>(ChangesAt(ns)) + 1) << 63;
        return static_cast<std::uint64_t>((next + cyclesPerNs_ - 1) / cyclesPerNs_);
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
