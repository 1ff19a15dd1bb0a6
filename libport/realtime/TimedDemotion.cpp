// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/realtime/TimedDemotion.h"

#include "libport/realtime/SchedAttr.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace libport::realtime {
namespace {

// The kernel's thread id, not pthread_self(): it is the id that sched_setattr(2) takes and that
// the helper later acts on.
pid_t ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

} // namespace

// Shared through shared_ptr by the owner, the helper's lambda and each thread's Watch, so it
// outlives whichever of them ends first; it holds one order at a time.
struct TimedDemotion::State {
    struct Order {
        pid_t thread;
        Clock::time_point at;
        int nice;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Order> order;
    bool stopping = false;

    // Drops the order only when the ending thread gave it, so a thread's exit never cancels an
    // order another thread armed since.
    void CancelFor(pid_t thread)
    {
        std::lock_guard lock(mutex);
        if (order && order->thread == thread) {
            order.reset();
        }
    }
};

TimedDemotion::TimedDemotion() : state_(std::make_shared<State>()) {}

TimedDemotion::~TimedDemotion()
{
    {
        // Set under the lock, because the helper tests stopping only while holding it; otherwise
        // the notify below could fall between its test and its wait.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (helper_.joinable()) {
        helper_.join();
    }
    // pthread_key_delete runs no destructors, so only this thread's own Watch is freed here.
    if (threadEndKey_) {
        // Other threads' watches outlive the key: they point at nothing then.
        std::unique_ptr<Watch> own(static_cast<Watch*>(pthread_getspecific(threadEnd_)));
        pthread_setspecific(threadEnd_, nullptr);
        pthread_key_delete(threadEnd_);
    }
}

// Runs as a thread that armed ends, while its id is still its own; lock() fails once State is
// gone, and then nothing is pending.
void TimedDemotion::ThreadEnds(void* watch)
{
    const std::unique_ptr<Watch> ended(static_cast<Watch*>(watch));
    if (const std::shared_ptr<State> state = ended->lock()) {
        state->CancelFor(ThisThread());
    }
}

void TimedDemotion::Prepare()
{
    if (!threadEndKey_) {
        if (pthread_key_create(&threadEnd_, &TimedDemotion::ThreadEnds) != 0) {
            throw std::runtime_error("no thread-specific key for the demotion");
        }
        threadEndKey_ = true;
    }
    if (!helper_.joinable()) {
        // The lambda keeps its own reference to State, so the helper can still read it until
        // join() returns.
        helper_ = std::thread([state = state_] { Run(state); });
    }
}

void TimedDemotion::Arm(Clock::time_point at, int nice)
{
    if (!threadEndKey_) {
        throw std::logic_error("arm before prepare");
    }
    // One Watch per thread: later Arm calls from the same thread reuse it.
    if (pthread_getspecific(threadEnd_) == nullptr) {
        auto watch = std::make_unique<Watch>(state_);
        if (pthread_setspecific(threadEnd_, watch.get()) != 0) {
            throw std::runtime_error("the thread's end cannot be watched");
        }
        watch.release(); // the thread's value now, freed as the thread ends
    }
    {
        std::lock_guard lock(state_->mutex);
        // Replaces any pending order, even one that another thread gave.
        state_->order = State::Order{ThisThread(), at, nice};
    }
    state_->changed.notify_all();
}

void TimedDemotion::Disarm()
{
    // The helper demotes while holding the lock: once it is ours, no demotion
    // can land after the caller has restored the thread.
    std::lock_guard lock(state_->mutex);
    state_->order.reset();
}

void TimedDemotion::Run(const std::shared_ptr<State>& state)
{
    sched_param above{};
    // One step above the lowest FIFO priority, the priority a raised gate thread runs at.
    above.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    // Where this is not allowed, the helper wakes a little later; it has margin.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &above);

    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (!state->order) {
            state->changed.wait(lock);
            continue;
        }
        // Copied, because waiting unlocks the mutex and the order may change meanwhile.
        const State::Order order = *state->order;
        // True means stopped, cancelled or re-armed for another time, and the loop looks again;
        // false means the time came with the order unchanged.
        if (state->changed.wait_until(lock, order.at, [&] {
                return state->stopping || !state->order || state->order->at != order.at;
            })) {
            continue;
        }
        // Demotes while still holding the lock, so Disarm and CancelFor wait until the call is
        // done.
        SchedAttr normal;
        normal.policy = SCHED_OTHER;
        normal.flags = SchedAttr::kResetOnFork;
        normal.nice = order.nice;
        normal.SetOn(order.thread);
        // Consumed, so each order demotes at most once.
        state->order.reset();
    }
}

} // namespace libport::realtime
