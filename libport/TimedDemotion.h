// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace libport {

/// Takes a thread out of SCHED_FIFO at a set time, to a nice value, from a
/// thread of its own: the kernel stops a real-time thread that has used up
/// its share of a period, and the gate's thread is busy counting when that
/// time comes. The helper thread runs at a real-time priority above the
/// gate's where it may, so that it wakes on time on a loaded machine.
class TimedDemotion {
public:
    using Clock = std::chrono::steady_clock;

    TimedDemotion() = default;
    ~TimedDemotion();
    TimedDemotion(const TimedDemotion&) = delete;
    TimedDemotion& operator=(const TimedDemotion&) = delete;

    /// Starts the helper thread; call before the calling thread turns real-time,
    /// which the helper would otherwise inherit at a lower priority.
    void prepare();
    /// Demotes `thread` to SCHED_OTHER at nice `nice` at time `at`, unless
    /// disarmed first.
    void arm(pid_t thread, Clock::time_point at, int nice);
    /// Cancels a pending demotion; when this returns none is under way.
    void disarm();

private:
    struct Order {
        pid_t thread;
        Clock::time_point at;
        int nice;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Order> order_;
    bool stopping_ = false;
    std::thread helper_;
};

} // namespace libport
