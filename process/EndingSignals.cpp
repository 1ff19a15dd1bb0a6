// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/EndingSignals.h"

#include <csignal>

namespace process {

std::vector<int> EndingSignals::All()
{
    std::vector<int> signals{SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int realtime = SIGRTMIN; realtime <= SIGRTMAX; ++realtime) {
        signals.push_back(realtime);
    }
    return signals;
}

} // namespace process
