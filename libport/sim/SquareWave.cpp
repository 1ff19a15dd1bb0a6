// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SquareWave.h"

#include <cmath>

namespace libport::sim {

SquareWave SquareWave::OfFrequency(double hz) noexcept
{
    // 2^64 / 1e9: one cycle per ns in the 0.64 fixed-point scale. The phase
    // error this rounding leaves grows by under 3e-11 cycles per second.
    constexpr long double oneCyclePerNs = 18446744073.709551616L;
    auto step = std::llround(static_cast<long double>(hz) * oneCyclePerNs);
    return SquareWave(static_cast<std::uint64_t>(step), true);
}

double SquareWave::Hz() const noexcept
{
    return std::ldexp(static_cast<double>(cyclesPerNs_), -64) * 1e9;
}

} // namespace libport::sim
