// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>

namespace libport::common {

/// Whole milliseconds (or nanoseconds) since a restart, on CLOCK_MONOTONIC. Reading it costs
/// one vDSO clock_gettime and a multiply (the division is by a constant), as
/// the meter's gate reads it millions of times a second.
class MonotonicClock {
public:
    /// Nanoseconds on CLOCK_MONOTONIC: never goes backwards.
    static std::uint64_t NowNs() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * kNsPerSecond +
               static_cast<std::uint64_t>(now.tv_nsec);
    }

    MonotonicClock() noexcept : originNs_(NowNs()) {}

    void Restart() noexcept { originNs_ = NowNs(); }

    /// Nanoseconds from the restart to an instant that NowNs() gave.
    std::int64_t ElapsedNsAt(std::uint64_t ns) const noexcept
    {
        return static_cast<std::int64_t>(ns - originNs_);
    }

    /// Nanoseconds since the restart, for instants finer than a millisecond
    /// (a port's own count of CTS changes is stamped with it).
    std::int64_t ElapsedNs() const noexcept { return ElapsedNsAt(NowNs()); }

    /// Stops at the largest int32 (after 24.8 days) rather than wrapping, so
    /// the reading never decreases.
    std::int32_t ElapsedMs() const noexcept
    {
        std::uint64_t ms = (NowNs() - originNs_) / kNsPerMs;
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(ms < most ? ms : most);
    }

private:
    static constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
    static constexpr std::uint64_t kNsPerMs = 1'000'000;

    std::uint64_t originNs_;
};

} // namespace libport::common
