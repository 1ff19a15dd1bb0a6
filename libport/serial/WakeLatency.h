// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace libport::serial {

/// When a change of CTS came, as far as the thread that the driver woke for
/// it can know.
///
/// Between the change and the thread's clock read lie these spans:
///   1. the change to the driver's wake-up of the waiting thread (the UART's
///      interrupt, its handler, wake_up): not measurable from user space;
///      kInterruptToWakeNs is allowed for it, and what asking the device
///      costs at that moment (the time the read of the count right after the
///      wake took) is allowed on top: where the device's answers must
///      themselves be carried to the thread (an emulated device, a driver
///      that defers its work), its wake-up comes about that much later, and
///      a machine that delays the one delays the other;
///   2. the wake-up to the thread running again: the scheduler's run delay,
///      which the kernel adds up per thread (/proc/.../schedstat, second
///      field), read before the wait and after the wake. It is the wake-up's
///      alone where the thread came onto a core exactly once in between (the
///      third field), and is then taken out exactly; otherwise (a thread
///      preempted before it fell asleep, a wait that sleeps more than once)
///      some of it may be from before the wait, and all of it is allowed for;
///   3. the thread's own work since: no more than the CPU time it used from
///      just before the wait to the clock read (CLOCK_THREAD_CPUTIME_ID).
/// So the wake-up came no later than the clock read less the run delay, and
/// no earlier than that less the CPU time; the change came no later than the
/// wake-up and at most the allowance of span 1 before it. The instant given
/// is the middle of that span, within half its width. Where the run delay is
/// taken out exactly, a loaded machine that keeps the thread waiting for a
/// core does not widen the span; only what cannot be measured does.
class WakeLatency {
public:
    /// The longest a change is taken to need to wake its waiter, beyond a
    /// round trip to the device: an 8250's interrupt and handler on a PC take
    /// a few to a few tens of microseconds; a wake-up 5 to 50 us late is
    /// inside it.
    static constexpr std::int64_t kInterruptToWakeNs = 100'000;
    /// A wake whose change is known less well than this is not timed: a
    /// thread held up that long (a busy machine, a slow device) gives an
    /// instant worth little, and a wake 5 to 10 ms later is likely a quieter
    /// one. On a PC nearly every wake is known to well within it.
    static constexpr std::int64_t kLoosestWithinNs = 500'000;

    /// The wake-up, on MonotonicClock::NowNs()'s scale: no later than
    /// latestNs, no earlier than latestNs - spanNs.
    struct Wake {
        std::uint64_t latestNs = 0;
        std::int64_t spanNs = 0;
    };
    struct Instant {
        std::uint64_t atNs = 0; ///< on MonotonicClock::NowNs()'s scale
        std::int64_t withinNs = 0;
    };

    /// For the calling thread, whose statistics are read under procRoot.
    explicit WakeLatency(const std::string& procRoot);
    ~WakeLatency();
    WakeLatency(const WakeLatency&) = delete;
    WakeLatency& operator=(const WakeLatency&) = delete;

    /// False where the run delay cannot be read: then nothing can be timed.
    bool Measurable() const { return statFd_ >= 0; }

    /// Just before the wait: the run delay, arrivals on a core and CPU time so far.
    void BeforeWait();
    /// At once after the wake: when the wake-up came; nothing when the
    /// statistics cannot be read.
    std::optional<Wake> AfterWake() const;
    /// When the change that woke the thread came, given what reading the
    /// count took just after the wake.
    static Instant ChangeBefore(const Wake& wake, std::int64_t countReadNs);

private:
    struct Schedule {
        std::int64_t runDelayNs = 0;
        std::int64_t arrivals = 0;
    };
    std::optional<Schedule> Read() const;

    int statFd_ = -1;
    Schedule before_;
    std::int64_t cpuBeforeNs_ = 0;
};

} // namespace libport::serial
