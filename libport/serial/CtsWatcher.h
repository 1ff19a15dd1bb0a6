// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/serial/EdgeRing.h"
#include "libport/serial/WakeLatency.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/types.h>

namespace libport::serial {

/// Proves, on a thread of its own, whether a port's driver counts the
/// changes of CTS in step with the line.
///
/// The thread waits in TIOCMIWAIT on a descriptor that nothing else uses
/// (waits and reads on one descriptor may be served one at a time). The
/// first wait is what makes an 8250-type UART count at all: its modem-status
/// interrupts, which move the counter, are off under the settings the library
/// applies (CLOCAL, no CRTSCTS) until someone waits, and stay on until the
/// next change of settings. Each wait returns at the next change the driver
/// counts; after each, the thread takes a consistent pair (CtsSnapshot).
///
/// The verdict:
///   - Counts at the first interval between two wake-ups in which the level
///     changed and the count moved by an odd number: the count follows the
///     line. (An interval whose level did not change proves nothing: an even
///     number of changes agrees with a count that moves in twos.)
///   - Samples when the driver refuses the wait (ENOTTY: a pty, pl2303,
///     ch341), a wait returns with nothing counted, a call fails, `trials`
///     intervals with a changed level moved the count by an even number (a
///     count out of step, or a driver merging most changes), or `intervals`
///     went by without a verdict.
///   - Pending while the driver never wakes the wait: one that answers but
///     never counts CTS (cp210x, cdc-acm, an 8250 without modem status), or a
///     steady line.
/// Once Counts or Samples the thread ends: a proven count costs no thread,
/// and a line changing a million times a second wakes nothing. Only a rearm
/// (a gate begins, or the count stopped) starts one more, for one wait.
///
/// The thread ("cts-watcher") starts with every signal blocked, so that the
/// program's signals and their dispositions stay with the program's own
/// threads. Only a counted change or a signal ends a wait, so the destructor
/// cancels a thread that still waits: pthread_cancel, asynchronous for the
/// span of the ioctl only, and sent once the thread is seen asleep in it
/// (whatever lies between the call and the kernel, such as an interposed
/// ioctl of a test harness, may hold a lock while it runs). It joins the
/// thread, then closes the descriptor.
///
/// A watcher over a descriptor of its own may instead time the changes of a
/// proven count (StartTiming): its thread ("cts-edges") waits in TIOCMIWAIT,
/// and at each wake asks WakeLatency when the change came and takes a
/// consistent pair. A wake whose count moved by exactly one since the pair
/// taken before that wait, with the level changed, is that one change: it is
/// timed, where its instant is known well enough (kLoosestWithinNs). A wake
/// that covers more changes times none of them (which of them woke it, and
/// when the others came, is not known). After each wake the thread pauses a
/// random 5 to 10 ms (random, so that it does not lock onto one direction of
/// a regular line) before its next wait: a fast line costs at most 200 wakes
/// a second, and the wait begun after the pause ends at the next change,
/// whose instant is then known. Where the system lets it, the thread runs at
/// the lowest real-time priority, so that its wake-up is not kept waiting
/// behind ordinary threads.
class CtsWatcher {
public:
    enum class Verdict { Pending, Counts, Samples };

    /// Intervals with a changed level whose count disagrees, and intervals
    /// of any kind, after which the driver is given up.
    static constexpr int kTrials = 8;
    static constexpr int kIntervals = 64;

    /// Takes fd, the watcher's own descriptor of the port; starts nothing
    /// yet. procRoot is where /proc is (to see the thread asleep in its wait).
    CtsWatcher(int fd, std::string procRoot) : fd_(fd), procRoot_(std::move(procRoot)) {}
    ~CtsWatcher();
    CtsWatcher(const CtsWatcher&) = delete;
    CtsWatcher& operator=(const CtsWatcher&) = delete;

    /// Starts the thread, once the port's settings are final: a change of
    /// settings switches an 8250's counting off again.
    void Start();

    Verdict CurrentVerdict() const { return verdict_.load(); }

    /// For a driver whose wait tells of every change it shows (pl2303,
    /// ch341: usb_serial_generic_tiocmiwait wakes at each status packet that
    /// changed a line) though it keeps no count to prove: its waits serve
    /// AwaitChange with no proof; Start() is not called.
    void TrustWaits() { verdict_ = Verdict::Counts; }

    /// True once the driver refused a wait (ENOTTY): AwaitChange cannot work.
    bool Refused() const { return refused_.load(); }

    /// Ends the thread, whatever it does (the port no longer counts): its
    /// waits would switch the modem-status interrupt on again.
    void Halt()
    {
        if (started_) {
            Stop();
        }
    }

    /// Once the count is proven: switches the driver's modem-status interrupt
    /// on again, should anything have switched it off (a change of settings
    /// by another program, a suspend and resume). An 8250's uart_enable_ms
    /// runs as a TIOCMIWAIT begins, so one wait on a thread of its own does
    /// it; that wait ends at the next change, or is cancelled by the next
    /// rearm or the end of the opening. Nothing before a verdict of Counts.
    /// True when a wait was started.
    bool Rearm();

    /// True once the last rearm's wait has reached the kernel (or ended):
    /// from then on the driver counts again. False while that cannot be
    /// seen (a /proc that cannot be read).
    bool Armed() const;

    /// Waits until Armed(), at most `limit`; true when it is.
    bool AwaitArmed(std::chrono::microseconds limit) const;

    /// Once the count is proven: sleeps until the driver counts a change of
    /// CTS, at most `limit`, in one TIOCMIWAIT on the watcher's thread (one
    /// that already waits is joined, not restarted). True when a change woke
    /// it; false at the limit, and at once before a verdict of Counts.
    bool AwaitChange(std::chrono::microseconds limit);

    /// Starts timing the changes into ring, numbered as the driver's count
    /// less baseline; the thread ends with the watcher (or Halt). Nothing
    /// where the run delay cannot be read (see WakeLatency). True when the
    /// thread runs.
    bool StartTiming(EdgeRing& ring, std::uint32_t baseline);
    /// Whether the thread started runs on: a timing thread ends early where
    /// the run delay cannot be read or the device fails.
    bool Running() const { return started_ && !finished_; }

    /// The pause after each timed wake, at least and at most.
    static constexpr std::chrono::microseconds kShortestPause{5000};
    static constexpr std::chrono::microseconds kLongestPause{10000};

private:
    enum class Mode {
        Prove,  ///< the verdict's intervals (Watch)
        Rearm,  ///< one wait, no proof
        Timing, ///< times changes into a ring (TimeEdges)
    };
    static void* Run(void* watcher);
    void Watch();
    void TimeEdges();
    /// The pause after a wake; false once the watcher stops.
    bool Pause(std::chrono::microseconds length);
    void Launch();
    bool WaitForChange();
    bool SleepsInKernel() const;
    void Stop();

    int fd_;
    std::string procRoot_;
    pthread_t thread_{};
    bool started_ = false;
    Mode mode_ = Mode::Prove;
    EdgeRing* ring_ = nullptr;
    std::uint32_t baseline_ = 0;
    /// The timing thread's view of its own latency: made on that thread,
    /// kept here so that nothing in its frame needs closing.
    std::optional<WakeLatency> latency_;
    std::mutex pauseMutex_;
    std::condition_variable pauseEnds_;
    std::atomic<Verdict> verdict_{Verdict::Pending};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> refused_{false};
    std::atomic<pid_t> tid_{0};
    /// Wake-ups of the waits: how many TIOCMIWAITs returned with a change.
    std::mutex wakeMutex_;
    std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
};

} // namespace libport::serial
