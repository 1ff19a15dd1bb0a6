// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/SignalPump.h"

#include <algorithm>
#include <poll.h>
#include <pthread.h>
#include <utility>

namespace logger {
namespace {

sigset_t EndSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : SignalPump::kEndSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

SignalPump::SignalPump(OnSignal onSignal) : onSignal_(std::move(onSignal))
{
    caught_ = 0;
    struct sigaction note {};
    note.sa_handler = &Note;
    // No SA_RESTART: a write held up by a full pipe returns, so that the
    // logger gets to the signal instead of waiting for the reader.
    note.sa_flags = 0;
    sigemptyset(&note.sa_mask);
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        sigaction(kEndSignals[i], nullptr, &former_[i]);
        if (former_[i].sa_handler != SIG_IGN) {
            handled_[i] = sigaction(kEndSignals[i], &note, nullptr) == 0;
        }
    }
}

SignalPump::~SignalPump()
{
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        if (handled_[i]) {
            sigaction(kEndSignals[i], &former_[i], nullptr);
        }
    }
}

void SignalPump::Note(int signal)
{
    if (caught_ == 0) {
        caught_ = signal;
    }
}

void SignalPump::Wait(std::int32_t ms)
{
    const sigset_t endSignals = EndSignalSet();
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &endSignals, &open);
    if (caught_ == 0) {
        const std::int32_t wait = std::max<std::int32_t>(ms, 0);
        const timespec timeout{wait / 1000, static_cast<long>(wait % 1000) * 1'000'000L};
        ppoll(nullptr, 0, &timeout, &open);
    }
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    (*this)();
}

void SignalPump::Deliver()
{
    onSignal_(caught_);
}

} // namespace logger
