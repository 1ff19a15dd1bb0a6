// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pthread.h>

#include <chrono>
#include <memory>
#include <thread>

namespace libport::realtime {

/// Takes a thread out of SCHED_FIFO at a set time, to a nice value, from a
/// thread of its own: the kernel stops a real-time thread that has used up
/// its share of a period, and the gate's thread is busy counting when that
/// time comes. The helper thread runs at a real-time priority above the
/// gate's where it may, so that it wakes on time on a loaded machine.
///
/// The helper acts on the thread by its id, which the kernel hands to another
/// thread or process once the thread has ended. So an order belongs to the
/// thread that gave it and ends with it: a thread that ends with its order
/// pending cancels it on its way out, while its id is still its own, and a
/// demotion under way holds that thread's end until it is done.
class TimedDemotion {
public:
    using Clock = std::chrono::steady_clock;

    TimedDemotion();
    ~TimedDemotion();
    TimedDemotion(const TimedDemotion&) = delete;
    TimedDemotion& operator=(const TimedDemotion&) = delete;

    /// Starts the helper thread; call before the calling thread turns real-time,
    /// which the helper would otherwise inherit at a lower priority. Throws
    /// when no helper can be had.
    void Prepare();
    /// Demotes the calling thread to SCHED_OTHER at nice `nice` (keeping
    /// SCHED_RESET_ON_FORK) at time `at`, unless disarmed first or the thread
    /// ends first. Throws when the order cannot be tied to the thread's end.
    void Arm(Clock::time_point at, int nice);
    /// Cancels a pending demotion; when this returns none is under way.
    void Disarm();

private:
    struct State;
    /// A thread's thread-specific value once it has armed: the demotion it may
    /// still have pending. Weak: the demotion may be gone first.
    using Watch = std::weak_ptr<State>;

    static void Run(const std::shared_ptr<State>& state);
    static void ThreadEnds(void* watch);

    std::shared_ptr<State> state_;
    pthread_key_t threadEnd_{};
    bool threadEndKey_ = false;
    std::thread helper_;
};

} // namespace libport::realtime
