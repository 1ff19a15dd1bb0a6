// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/SigpipePolicy.h"

#include <csignal>

namespace process {
namespace {

/// Does nothing: the write that raised SIGPIPE fails with EPIPE.
void OnSigpipe(int /*signal*/) {}

} // namespace

void SigpipePolicy::IgnoreInThisProgramOnly()
{
    struct sigaction present {};
    if (sigaction(SIGPIPE, nullptr, &present) == 0 && present.sa_handler == SIG_IGN) {
        return; // ignored by whoever started the program: that does as well
    }
    struct sigaction nothing {};
    nothing.sa_handler = &OnSigpipe;
    nothing.sa_flags = SA_RESTART;
    sigemptyset(&nothing.sa_mask);
    sigaction(SIGPIPE, &nothing, nullptr);
}

void SigpipePolicy::IgnoreAlsoInChildren()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace process
