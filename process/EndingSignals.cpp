// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/EndingSignals.h"

#include <csignal>
#include <cstdlib>

namespace process {

std::vector<int> EndingSignals::All()
{
    std::vector<int> signals{SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
    // Real-time signals are taken as the whole range from SIGRTMIN to SIGRTMAX, read at run time,
    // so the list's length follows the C library.
    for (int realtime = SIGRTMIN; realtime <= SIGRTMAX; ++realtime) {
        signals.push_back(realtime);
    }
    return signals;
}

void EndingSignals::EndBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    // The default action comes first, so the raise ends the process instead of running the
    // program's handler again.
    sigaction(signal, &byDefault, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The signal is unblocked, since a mask of the caller's could otherwise hold the raised signal
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // To this thread (raise), whose default action ends the whole process.
    std::raise(signal);
    std::_Exit(128 + signal); // not reached
}

} // namespace process
