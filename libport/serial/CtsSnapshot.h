// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"

#include <cstdint>

namespace libport::serial {

/// The driver's count of CTS changes and the line's level as one consistent
/// pair: the count (TIOCGICOUNT), the level (TIOCMGET) and the count again,
/// taken afresh until both counts agree, so that no change falls between the
/// count and the level. A stable pair costs three ioctls, each retry two more.
///
/// The count is the driver's own: it runs from wherever the driver started it
/// and wraps at 2^32 (the kernel keeps it as an unsigned 32-bit number and
/// hands it out as an int), so only differences modulo 2^32 mean anything.
struct CtsSnapshot {
    std::uint32_t changes = 0;
    bool level = false;
    /// The instant of the level, on the clock Take() was given: halfway through the TIOCMGET.
    std::int64_t atNs = 0;
    /// How long the first read of the count took (its first attempt's), on that clock.
    std::int64_t countReadNs = 0;

    /// Attempts at a stable pair before Take() gives up with EAGAIN: only a
    /// line changing faster than three ioctls every time defeats them all.
    static constexpr int kAttempts = 8;

    /// Reads a pair into out: 0, or the errno of the ioctl that failed
    /// (EAGAIN when the line changed during every attempt).
    static int Take(int fd, const common::MonotonicClock& clock, CtsSnapshot& out);

    /// The count alone (one TIOCGICOUNT): 0, or the errno that refused it.
    static int Count(int fd, std::uint32_t& changes);
};

} // namespace libport::serial
