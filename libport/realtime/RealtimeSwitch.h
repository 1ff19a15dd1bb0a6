// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/realtime/PriorityBroker.h"
#include "libport/realtime/SchedAttr.h"
#include "libport/realtime/TimedDemotion.h"

#include <chrono>
#include <optional>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace libport::realtime {

/// Gives the calling thread the strongest scheduling under which it may run a
/// whole second on this system, and takes it back to exactly what it had:
///
/// 1. SCHED_FIFO (lowest priority) where the kernel lets a real-time
///    thread run a whole second;
/// 2. else SCHED_DEADLINE with a budget of a whole gate, which the kernel's
///    limit on real-time threads does not touch (it needs CAP_SYS_NICE, and
///    the previous gate's deadline must have passed);
/// 3. else SCHED_FIFO for as long as the kernel's limit lets a thread run at
///    a stretch, and then the lowest nice value it may take until the end;
/// 4. else the lowest nice value the thread may set itself (CAP_SYS_NICE or
///    RLIMIT_NICE);
/// 5. else the lowest nice value the desktop's priority broker grants;
/// 6. else nothing.
///
/// Under the default limit (950 ms of real-time work per 1 s period) a
/// SCHED_FIFO thread that spins a second stands still for the rest of the
/// period in every other gate, about 50 ms. A nice thread is never stopped
/// that way, but it yields to other programs outside its own scheduling
/// group (an autogroup, a cgroup) as if it had no priority at all.
/// SCHED_DEADLINE has neither fault; where it cannot be had, SCHED_FIFO while
/// the limit allows and nice for the last few milliseconds come closest.
///
/// Every raised state carries SCHED_RESET_ON_FORK: a thread or process that
/// the raised thread starts begins at the normal policy and a nice value of
/// at least 0. The raise belongs to the thread that raised: Restore() from
/// another thread changes nothing (the raising thread stays raised until it
/// restores, its demotion still set), and a raise that its thread ended
/// without restoring is forgotten at the next raise.
class RealtimeSwitch {
public:
    enum class Mode { None, Deadline, Fifo, Nice, Broker };

    /// Where the choice looks; the defaults are those of the running system.
    struct System {
        /// Folder of the kernel's sched_rt_runtime_us and sched_rt_period_us.
        std::string kernelSettings = "/proc/sys/kernel";
        /// The lowest nice value the calling thread may set itself.
        std::function<int()> lowestOwnNice;
        /// The desktop's broker; null for none.
        std::unique_ptr<PriorityBroker> broker;
    };

    RealtimeSwitch();
    explicit RealtimeSwitch(System system);
    ~RealtimeSwitch();
    RealtimeSwitch(const RealtimeSwitch&) = delete;
    RealtimeSwitch& operator=(const RealtimeSwitch&) = delete;

    void Raise() noexcept;
    void Restore() noexcept;
    bool Raised() const noexcept { return CurrentMode() != Mode::None; }
    Mode CurrentMode() const noexcept;

    /// How long a real-time thread may run at a stretch under the kernel's
    /// settings in that folder: nothing for without end (a whole gate and
    /// more), zero where the limit leaves too little to be worth taking.
    static std::optional<std::chrono::milliseconds> FifoStretch(const std::string& kernelSettings);
    /// The lowest nice value this thread's rights allow: -20 with CAP_SYS_NICE,
    /// else what RLIMIT_NICE allows.
    static int LowestNiceByRights();
    /// The lowest nice value an RLIMIT_NICE of `limit` allows (its ceiling is 20 - nice).
    static int LowestNiceUnderLimit(unsigned long long limit);

private:
    Mode RaiseThisThread() noexcept;
    bool RaiseToDeadline() noexcept;
    bool RaiseToFifo(std::optional<std::chrono::milliseconds> stretch, int lowestNice) noexcept;
    bool RaiseNice(int target) noexcept;
    bool RaiseThroughBroker() noexcept;
    void RestoreFormer() noexcept;

    System system_;
    mutable std::mutex mutex_;
    TimedDemotion demotion_;
    Mode mode_ = Mode::None;
    /// The thread that raised, while mode_ is not None.
    pid_t raiser_ = 0;
    /// The raising thread's scheduling before the raise.
    SchedAttr former_;
    /// The deadline of the latest gate run under SCHED_DEADLINE: until it has
    /// passed, the kernel would carry on with that gate's spent budget.
    std::chrono::steady_clock::time_point deadlineBusyUntil_{};
};

} // namespace libport::realtime
