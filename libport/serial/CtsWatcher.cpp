// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/CtsWatcher.h"

#include "libport/common/MonotonicClock.h"
#include "libport/serial/CtsSnapshot.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace libport::serial {
namespace {

using namespace std::chrono_literals;

// How often Stop() looks whether the thread sleeps in its wait, and how long
// it looks before cancelling regardless (a thread that runs on and on is not
// in an interposed call's lock; a /proc that cannot be read says nothing).
constexpr auto kPollInterval = 50us;
constexpr auto kPollLimit = 200ms;

// As top -H and /proc/<pid>/task/<tid>/comm show the threads.
constexpr const char* kThreadName = "cts-watcher";
constexpr const char* kTimingThreadName = "cts-edges";

// AddressSanitizer clears the marks of the frames a throw or longjmp leaves,
// but does not see a cancellation unwind: the frames below the caller stay
// marked, and the thread's exit, which reuses that stack, would be reported.
void ForgetFramesBelow(const void* frame)
{
#if defined(__SANITIZE_ADDRESS__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    void* lowest = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    auto* bottom = static_cast<const char*>(lowest);
    __asan_unpoison_memory_region(lowest, static_cast<std::size_t>(static_cast<const char*>(frame) - bottom));
#else
    static_cast<void>(frame);
#endif
}

} // namespace

CtsWatcher::~CtsWatcher()
{
    if (started_) {
        Stop();
    }
    ::close(fd_);
}

void CtsWatcher::Start()
{
    Launch();
    if (!started_) {
        verdict_ = Verdict::Samples;
    }
}

bool CtsWatcher::Rearm()
{
    if (CurrentVerdict() != Verdict::Counts) {
        return false;
    }
    if (started_) {
        Stop();
    }
    stopping_ = false;
    waiting_ = false;
    finished_ = false;
    tid_ = 0;
    mode_ = Mode::Rearm;
    Launch();
    return started_;
}

bool CtsWatcher::StartTiming(EdgeRing& ring, std::uint32_t baseline)
{
    if (started_) {
        return true;
    }
    // Where this thread's run delay cannot be read, neither can the timing thread's.
    if (!WakeLatency(procRoot_).Measurable()) {
        return false;
    }
    ring_ = &ring;
    baseline_ = baseline;
    mode_ = Mode::Timing;
    stopping_ = false;
    finished_ = false;
    Launch();
    return started_;
}

bool CtsWatcher::Armed() const
{
    return !started_ || finished_ || (waiting_ && SleepsInKernel());
}

bool CtsWatcher::AwaitArmed(std::chrono::microseconds limit) const
{
    auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!Armed()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

bool CtsWatcher::AwaitChange(std::chrono::microseconds limit)
{
    if (CurrentVerdict() != Verdict::Counts) {
        return false;
    }
    std::unique_lock lock(wakeMutex_);
    const std::uint64_t before = wakes_;
    if (!started_ || finished_) {
        lock.unlock();
        if (!Rearm()) {
            return false;
        }
        lock.lock();
    }
    return woken_.wait_for(lock, limit, [&] { return wakes_ != before || refused_; }) && !refused_;
}

void CtsWatcher::Launch()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    pthread_attr_setsigmask_np(&attributes, &all);
    started_ = pthread_create(&thread_, &attributes, &CtsWatcher::Run, this) == 0;
    pthread_attr_destroy(&attributes);
    if (started_) {
        pthread_setname_np(thread_, mode_ == Mode::Timing ? kTimingThreadName : kThreadName);
    }
}

void* CtsWatcher::Run(void* watcher)
{
    auto& self = *static_cast<CtsWatcher*>(watcher);
    self.tid_ = gettid();
    try {
        switch (self.mode_) {
        case Mode::Prove:
            self.Watch();
            break;
        case Mode::Rearm:
            self.WaitForChange();
            break;
        case Mode::Timing:
            self.TimeEdges();
            break;
        }
    } catch (...) { // only cancellation unwinds here, and it must go on
        ForgetFramesBelow(__builtin_frame_address(0));
        throw;
    }
    self.finished_ = true;
    return nullptr;
}

void CtsWatcher::Watch()
{
    // Only differences of counts and levels matter here, never instants.
    common::MonotonicClock clock;
    std::optional<CtsSnapshot> previous;
    int mismatches = 0;
    for (int interval = 0; interval <= kIntervals; ++interval) {
        if (!WaitForChange()) {
            verdict_ = Verdict::Samples;
            return;
        }
        CtsSnapshot next;
        int error = CtsSnapshot::Take(fd_, clock, next);
        if (error == EAGAIN) { // the line outran three ioctls: judge the next interval
            continue;
        }
        if (error != 0) {
            verdict_ = Verdict::Samples;
            return;
        }
        if (previous) {
            std::uint32_t counted = next.changes - previous->changes;
            if (counted == 0) { // woken with nothing counted
                verdict_ = Verdict::Samples;
                return;
            }
            // Only an interval in which the level changed proves anything: an
            // even number of changes agrees with a count that moves in twos.
            if (next.level != previous->level) {
                if (counted % 2 == 1) {
                    verdict_ = Verdict::Counts;
                    return;
                }
                if (++mismatches == kTrials) {
                    break;
                }
            }
        }
        previous = next;
    }
    verdict_ = Verdict::Samples;
}

namespace {

// The timing thread wakes first where the system lets it: the lowest
// real-time priority, which any SCHED_OTHER thread yields to at once. It
// sleeps but for a few microseconds every 5 to 10 ms, so it takes no core
// from anyone; what it starts is not real-time (SCHED_RESET_ON_FORK).
// Where the system does not let it, it stays as it is: its run delay is
// then larger, and measured.
void WakeFirst()
{
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority);
}

} // namespace

// Nothing here has a destructor: a cancellation that unwinds this frame from
// its wait runs no cleanup (under AddressSanitizer, a landing pad here would
// meet the frames the cancellation left marked). What must be closed is the
// watcher's (latency_), closed once the thread is joined.
void CtsWatcher::TimeEdges()
{
    WakeLatency& latency = latency_.emplace(procRoot_);
    if (!latency.Measurable()) {
        return;
    }
    WakeFirst();
    common::MonotonicClock clock; // the pairs' own instants are not used
    std::minstd_rand random(static_cast<std::uint_fast32_t>(common::MonotonicClock::NowNs()));
    std::uniform_int_distribution<std::int64_t> pause(kShortestPause.count(), kLongestPause.count());
    while (!stopping_) {
        CtsSnapshot before;
        int error = CtsSnapshot::Take(fd_, clock, before);
        if (error == 0) {
            latency.BeforeWait();
            if (!WaitForChange()) {
                return;
            }
            std::optional<WakeLatency::Wake> woke = latency.AfterWake();
            CtsSnapshot after;
            error = CtsSnapshot::Take(fd_, clock, after);
            if (error == 0 && woke && after.changes - before.changes == 1 && after.level != before.level) {
                WakeLatency::Instant at = WakeLatency::ChangeBefore(*woke, after.countReadNs);
                if (at.withinNs <= WakeLatency::kLoosestWithinNs) {
                    ring_->Push({after.changes - baseline_, after.level, at.atNs, at.withinNs});
                }
            }
        }
        // EAGAIN: a line faster than three ioctls, this once; anything else ends the timing.
        if ((error != 0 && error != EAGAIN) || !Pause(std::chrono::microseconds(pause(random)))) {
            return;
        }
    }
}

bool CtsWatcher::Pause(std::chrono::microseconds length)
{
    std::unique_lock lock(pauseMutex_);
    return !pauseEnds_.wait_for(lock, length, [this] { return stopping_.load(); });
}

// One TIOCMIWAIT, the only span in which the thread may be cancelled at any
// instruction.
bool CtsWatcher::WaitForChange()
{
    waiting_ = true;
    if (stopping_) {
        waiting_ = false;
        return false;
    }
    int previousType = 0;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &previousType);
    int result = ioctl(fd_, TIOCMIWAIT, static_cast<unsigned long>(TIOCM_CTS));
    int error = errno;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previousType);
    waiting_ = false;
    {
        std::lock_guard lock(wakeMutex_);
        if (result == 0) {
            ++wakes_;
        } else if (error == ENOTTY || error == EINVAL) {
            refused_ = true;
        }
    }
    woken_.notify_all();
    return result == 0;
}

// The thread's state in /proc: 'S' while it sleeps in a system call that a
// signal interrupts, as TIOCMIWAIT does. A /proc that cannot be read shows
// nothing: the wait is not known to have reached the kernel.
bool CtsWatcher::SleepsInKernel() const
{
    pid_t tid = tid_.load();
    if (tid == 0) {
        return false;
    }
    std::ifstream stat(procRoot_ + "/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    auto nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] == 'S';
}

void CtsWatcher::Stop()
{
    {
        std::lock_guard lock(pauseMutex_);
        stopping_ = true;
    }
    pauseEnds_.notify_all();
    auto giveUp = std::chrono::steady_clock::now() + kPollLimit;
    while (!finished_) {
        // A thread that is not waiting sees stopping_ before its next wait.
        if (waiting_ && (SleepsInKernel() || std::chrono::steady_clock::now() > giveUp)) {
            pthread_cancel(thread_);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    pthread_join(thread_, nullptr);
    started_ = false;
}

} // namespace libport::serial
