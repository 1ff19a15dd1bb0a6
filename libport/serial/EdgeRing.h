// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace libport::serial {

/// The changes of CTS that the edge-timing thread timed, kept until CTSEDGES
/// takes them: the latest kCapacity, older ones dropped. One thread puts,
/// another takes; a short mutex covers both (a push is a few stores, a take
/// at most one gate's worth of copies).
class EdgeRing {
public:
    /// One timed change, its instant still on CLOCK_MONOTONIC (the library
    /// moves it onto its own clock when it hands it over).
    struct Change {
        std::uint32_t number = 0; ///< in CTSCOUNT's numbering
        bool level = false;       ///< CTS after the change
        std::uint64_t atNs = 0;   ///< MonotonicClock::NowNs() scale
        std::int64_t withinNs = 0;
    };

    /// Two gates' worth at the thread's fastest pace (one wake per 5 ms).
    static constexpr std::size_t kCapacity = 512;

    void Push(const Change& change);
    /// Moves out what was pushed since the last take, oldest first: the
    /// latest `most` when there are more (the older ones are dropped).
    std::vector<Change> Take(std::size_t most);
    void Clear();

private:
    std::mutex mutex_;
    std::vector<Change> slots_ = std::vector<Change>(kCapacity);
    std::size_t next_ = 0;  ///< where the next push goes
    std::size_t count_ = 0; ///< how many are held, at most kCapacity
};

} // namespace libport::serial
