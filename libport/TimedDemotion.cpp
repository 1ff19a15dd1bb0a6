// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/TimedDemotion.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace libport {

TimedDemotion::~TimedDemotion()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable())
        helper_.join();
}

void TimedDemotion::prepare()
{
    if (!helper_.joinable())
        helper_ = std::thread([this] { run(); });
}

void TimedDemotion::arm(pid_t thread, Clock::time_point at, int nice)
{
    {
        std::lock_guard lock(mutex_);
        order_ = Order{thread, at, nice};
    }
    changed_.notify_all();
}

void TimedDemotion::disarm()
{
    // The helper demotes while holding the lock: once it is ours, no demotion
    // can land after the caller has restored the thread.
    std::lock_guard lock(mutex_);
    order_.reset();
}

void TimedDemotion::run()
{
    sched_param above{};
    above.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    // Where this is not allowed, the helper wakes a little later; it has margin.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &above);

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!order_) {
            changed_.wait(lock);
            continue;
        }
        const Order order = *order_;
        if (changed_.wait_until(lock, order.at,
                                [&] { return stopping_ || !order_ || order_->at != order.at; }))
            continue;
        sched_param normal{};
        sched_setscheduler(order.thread, SCHED_OTHER, &normal);
        setpriority(PRIO_PROCESS, static_cast<id_t>(order.thread), order.nice);
        order_.reset();
    }
}

} // namespace libport
