// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <vector>

namespace logger {

/// The gate's pump in the logger, where the only events are the signals that
/// end it: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and every other signal
/// whose default action ends a process (process::EndingSignals).
///
/// The gate calls the pump after every sample, millions of times a second,
/// so a pass must cost next to nothing: a handler only notes the signal, and
/// a pass reads that note (one load, no system call). Between gates, and
/// wherever the gate waits, Wait sleeps in ppoll() with the signals let
/// through only there, so a signal that comes while it sleeps wakes it at
/// once and none can slip in between the look and the sleep.
///
/// A signal that was ignored when the logger started (nohup) stays ignored.
class SignalPump {
public:
    /// Runs with the signal's number, on the logger's own thread, from the
    /// pass or wait that saw it; it is not expected to return.
    using OnSignal = std::function<void(int signal)>;

    explicit SignalPump(OnSignal onSignal);
    /// Gives the signals back their former handling.
    ~SignalPump();

    SignalPump(const SignalPump&) = delete;
    SignalPump& operator=(const SignalPump&) = delete;

    void operator()()
    {
        if (caught_ != 0) [[unlikely]] {
            Deliver();
        }
    }

    /// Waits at most `ms` milliseconds for a signal, then handles what came.
    void Wait(std::int32_t ms);

    /// Ends the process by `signal` as if it had not been caught, so that
    /// whoever sent it (or the reader that went away) sees how it ended.
    [[noreturn]] static void EndProcessBy(int signal);

private:
    static void Note(int signal);
    void Deliver();

    static inline volatile std::sig_atomic_t caught_ = 0;

    struct Handled {
        int signal;
        struct sigaction former;
    };

    OnSignal onSignal_;
    sigset_t endSignals_{};
    std::vector<Handled> handled_;
};

} // namespace logger
