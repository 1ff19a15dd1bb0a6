// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/SignalPump.h"

#include "process/EndingSignals.h"

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <utility>

namespace logger {

SignalPump::SignalPump(OnSignal onSignal) : onSignal_(std::move(onSignal))
{
    // caught_ is static, so every pump shares one note; clearing it here keeps a signal noted
    // before this pump existed from being delivered through it.
    caught_ = 0;
    struct sigaction note {};
    note.sa_handler = &Note;
    // No SA_RESTART: a write held up by a full pipe returns, so that the
    // logger gets to the signal instead of waiting for the reader.
    note.sa_flags = 0;
    sigemptyset(&note.sa_mask);
    sigemptyset(&endSignals_);
    for (const int signal : process::EndingSignals::All()) {
        Handled entry{signal, {}};
        // The former handling is read first, so that a signal ignored at start (SIG_IGN) is left
        // ignored, and the destructor restores exactly the entries kept in handled_.
        sigaction(signal, nullptr, &entry.former);
        if (entry.former.sa_handler != SIG_IGN && sigaction(signal, &note, nullptr) == 0) {
            handled_.push_back(entry);
            sigaddset(&endSignals_, signal);
        }
    }
}

SignalPump::~SignalPump()
{
    for (const Handled& entry : handled_) {
        sigaction(entry.signal, &entry.former, nullptr);
    }
}

void SignalPump::Note(int signal)
{
    // Only the first signal is kept; later ones do not overwrite it before Deliver runs.
    if (caught_ == 0) {
        caught_ = signal;
    }
}

void SignalPump::Wait(std::int32_t ms)
{
    sigset_t open;
    // Blocking first makes the look at caught_ and the sleep one step: ppoll installs the prior
    // mask only while it waits, so a signal arriving between them wakes it instead of being lost.
    pthread_sigmask(SIG_BLOCK, &endSignals_, &open);
    if (caught_ == 0) {
        const std::int32_t wait = std::max<std::int32_t>(ms, 0);
        // A negative wait counts as 0; 1500 ms becomes {1 s, 500'000'000 ns}.
        const timespec timeout{wait / 1000, static_cast<long>(wait % 1000) * 1'000'000L};
        ppoll(nullptr, 0, &timeout, &open);
    }
    // With the prior mask back, the pass delivers whatever was caught before or during the sleep.
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    (*this)();
}

void SignalPump::EndProcessBy(int signal)
{
    process::EndingSignals::EndBy(signal);
}

void SignalPump::Deliver()
{
    onSignal_(caught_);
}

} // namespace logger
