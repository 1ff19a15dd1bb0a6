// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <liburing.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct pollfd;

namespace ui::loop {

/// Watches a set of file descriptors and one deadline through an io_uring
/// whose completion queue is shared with the kernel: whether anything became
/// ready is one load from that memory, with no system call and no lock.
///
/// Each Watch() replaces the whole set: the descriptors are polled once each
/// (level-triggered, so one that is ready already completes at once), the
/// deadline is a kernel timer. The kernel posts a completion when one of
/// them fires, also while the thread spins in user space.
class ReadinessRing {
public:
    /// The most descriptors one Watch() takes; the ring is sized for them.
    static constexpr std::size_t kMaxDescriptors = 255;

    /// A ring, or null where the kernel refuses io_uring (disabled by
    /// kernel.io_uring_disabled, filtered by seccomp, too old, out of
    /// locked memory) or lacks one of the operations used here.
    static std::unique_ptr<ReadinessRing> Open();

    ~ReadinessRing();
    ReadinessRing(const ReadinessRing&) = delete;
    ReadinessRing& operator=(const ReadinessRing&) = delete;

    /// True when the kernel has posted a completion not yet taken. A stale
    /// one (of a set already replaced) counts too; TakeCompletions sorts.
    bool HasCompletions() const { return io_uring_cq_ready(&ring_) != 0; }

    /// Empties the completion queue; true when something of the current
    /// set fired (a descriptor ready or failing, the deadline passed).
    bool TakeCompletions();

    /// Withdraws the previous set and watches these descriptors and, unless
    /// timeoutMs is negative, a deadline timeoutMs from now. One system
    /// call. False when there are more than kMaxDescriptors: nothing is
    /// then watched and the caller must look on its own.
    bool Watch(std::span<const pollfd> descriptors, int timeoutMs);

private:
    ReadinessRing() = default;
    io_uring_sqe* NextSqe();
    void Withdraw();

    io_uring ring_{};
    bool open_ = false;
    std::uint64_t generation_ = 0;
    std::vector<std::uint64_t> armed_;
    __kernel_timespec deadline_{};
};

} // namespace ui::loop
