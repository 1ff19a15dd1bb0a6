// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <pthread.h>

namespace tests {

/// The program's own handling of SIGPIPE, which a library must leave as it is.
struct SigpipeState {
    bool defaultAction = false;
    bool blocked = false;
    bool pending = false;

    static SigpipeState present()
    {
        SigpipeState state;
        struct sigaction action {};
        sigaction(SIGPIPE, nullptr, &action);
        state.defaultAction = action.sa_handler == SIG_DFL;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        state.blocked = sigismember(&mask, SIGPIPE) == 1;
        sigset_t pending;
        sigpending(&pending);
        state.pending = sigismember(&pending, SIGPIPE) == 1;
        return state;
    }
};

} // namespace tests
