// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/EndWatchdog.h"

#include "process/EndingSignals.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace ui::start {
namespace {

// Reached from a signal handler: plain data, set before the handlers are.
int noteWriteEnd = -1;
std::array<struct sigaction, NSIG> formerActions{};

bool HasHandler(const struct sigaction& action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0) {
        return action.sa_sigaction != nullptr;
    }
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

/// Notes the signal for the watchdog, then runs the handler that was there.
void NoteAndPassOn(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(noteWriteEnd, &number, 1);
    errno = savedErrno;
    const struct sigaction& former = formerActions[static_cast<std::size_t>(signal)];
    if ((former.sa_flags & SA_SIGINFO) != 0) {
        former.sa_sigaction(signal, info, context);
    } else {
        former.sa_handler(signal);
    }
}

/// Every signal blocked on the watchdog's thread: the handlers run on the
/// others, the window's among them, as before it was there.
void BlockAllSignals()
{
    sigset_t all{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

} // namespace

EndWatchdog::EndWatchdog(const std::vector<int>& signals, ReleasePort release, DisplayLost displayLost)
    : release_(std::move(release)), displayLost_(std::move(displayLost))
{
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // the window's thread alone sees the end through
    }
    noteWriteEnd = pipe_[1];
    Hear(signals);
    sigset_t all{};
    sigset_t former{};
    sigfillset(&all);
    // Started with every signal blocked, so that none is handled on it.
    pthread_sigmask(SIG_BLOCK, &all, &former);
    thread_ = std::thread([this] {
        BlockAllSignals();
        Run();
    });
    pthread_sigmask(SIG_SETMASK, &former, nullptr);
}

EndWatchdog::~EndWatchdog()
{
    for (const int signal : heard_) {
        sigaction(signal, &formerActions[static_cast<std::size_t>(signal)], nullptr);
    }
    if (thread_.joinable()) {
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t written = write(pipe_[1], &stop, 1);
        thread_.join();
    }
    if (pipe_[0] >= 0) {
        noteWriteEnd = -1;
        close(pipe_[0]);
        close(pipe_[1]);
    }
}

void EndWatchdog::Hear(const std::vector<int>& signals)
{
    for (const int signal : signals) {
        if (signal <= 0 || signal >= NSIG) {
            continue;
        }
        struct sigaction present {};
        // A signal left at its default (or ignored) is not the window's to
        // see through; the default action ends the program as it did.
        if (sigaction(signal, nullptr, &present) != 0 || !HasHandler(present)) {
            continue;
        }
        formerActions[static_cast<std::size_t>(signal)] = present;
        struct sigaction noting = present;
        noting.sa_sigaction = &NoteAndPassOn;
        noting.sa_flags = present.sa_flags | SA_SIGINFO;
        if (sigaction(signal, &noting, nullptr) == 0) {
            heard_.push_back(signal);
        }
    }
}

int EndWatchdog::Wait(std::chrono::milliseconds time) const
{
    pollfd note{pipe_[0], POLLIN, 0};
    if (poll(&note, 1, static_cast<int>(time.count())) <= 0) {
        return -1;
    }
    unsigned char number = 0;
    return read(pipe_[0], &number, 1) == 1 ? number : -1;
}

void EndWatchdog::Run()
{
    for (;;) {
        const int signal = Wait(kPoll);
        if (signal == 0) {
            return;
        }
        // The window's thread ends the program by the signal at once when it
        // is free, and Qt's exit(1) for a lost display comes from it as well:
        // still running after the grace, it was not free.
        if (signal > 0) {
            if (StoppedWithin(kGrace)) {
                return;
            }
            EndBySignal(signal);
        }
        if (displayLost_ && displayLost_()) {
            if (StoppedWithin(kGrace)) {
                return;
            }
            EndForLostDisplay();
        }
    }
}

bool EndWatchdog::StoppedWithin(std::chrono::milliseconds grace) const
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        // A further signal changes nothing: the first one decides the end.
        if (Wait(std::chrono::ceil<std::chrono::milliseconds>(deadline - now)) == 0) {
            return true;
        }
    }
    return false;
}

void EndWatchdog::EndBySignal(int signal)
{
    release_();
    std::fflush(nullptr);
    process::EndingSignals::EndBy(signal);
}

void EndWatchdog::EndForLostDisplay()
{
    release_();
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace ui::start
