// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace process {

/// The signals that end a process by their default action and that arrive
/// from outside (kill, a terminal, a timer, a limit), not from a fault of
/// the program's own code: the ones a program that holds a port catches to
/// release it on the way out.
///
/// SIGPIPE is not among them: a program answers a reader that went away at
/// the write that failed (EPIPE). Neither are SIGSEGV, SIGBUS, SIGILL, SIGFPE,
/// SIGABRT, SIGTRAP and SIGSYS, raised by the program's own code, where no
/// release can be trusted to run.
class EndingSignals {
public:
    /// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    /// SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and every real-time
    /// signal the C library leaves to programs.
    /// A program that caught one ends by it once the port is released, its
    /// default action restored: SIGQUIT, SIGXCPU and SIGXFSZ still dump core.
    static std::vector<int> All();

    /// Ends the process by `signal` as if it had never been caught: its
    /// default action restored and the signal unblocked and raised on the
    /// calling thread. No unload, no destructors: the caller has released
    /// what must be released and flushed what must be written.
    [[noreturn]] static void EndBy(int signal);
};

} // namespace process
