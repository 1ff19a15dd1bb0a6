// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace libport::realtime {

/// The kernel's struct sched_attr as sched_setattr(2) and sched_getattr(2)
/// take it (its first version, without the utilisation clamps); glibc has
/// no wrapper for either call. One call sets the policy, its priority or
/// nice value and SCHED_RESET_ON_FORK together.
struct SchedAttr {
    static constexpr std::uint32_t kDeadline = 6;
    static constexpr std::uint64_t kResetOnFork = 1;

    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;

    /// The thread's attributes (0: the calling thread); false when it cannot be read.
    static bool Get(pid_t thread, SchedAttr& attributes) noexcept
    {
        attributes = SchedAttr{};
        return syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0U) == 0;
    }
    bool SetOn(pid_t thread) const noexcept
    {
        SchedAttr copy = *this;
        copy.size = sizeof copy;
        return syscall(SYS_sched_setattr, thread, &copy, 0U) == 0;
    }
};

} // namespace libport::realtime
