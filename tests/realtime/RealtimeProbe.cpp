// SPDX-License-Identifier: GPL-3.0-or-later
// Raises and restores the calling thread through the real-time switch with
// the running process's own rights, and prints what happened:
//
//   realtime_probe KERNEL_SETTINGS_DIR [HOLD_MS [AFTER_MS [RAISES]]]
//
// prints "rights=N mode=M raised_nice=N raised_policy=P held_nice=N
// held_policy=P restored_nice=N restored_policy=P raise_ms=T first_raise_ms=T
// thread_policy=P thread_nice=N child_policy=P child_nice=N", held_* after
// HOLD_MS (default 0) in the raised state, restored_* AFTER_MS (default 0)
// after the restore; of the last of RAISES (default 1) raises in a row, and
// first_raise_ms of the first. thread_* and child_* are
// what a thread and a forked process started in the raised state begin with.
// The thread starts at nice 3, so that a restore to 0 would show. The broker
// is the system bus's (DBUS_SYSTEM_BUS_ADDRESS).
#include "libport/realtime/RealtimeSwitch.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace {

constexpr int kStartNice = 3;

// Without the reset-on-fork flag that a deadline thread carries.
int PolicyNow()
{
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

int NiceNow()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

struct Scheduling {
    int policy = -1;
    int nice = 99;
};

Scheduling SchedulingNow()
{
    return Scheduling{PolicyNow(), NiceNow()};
}

// What a thread and a process started now begin with.
std::pair<Scheduling, Scheduling> WhatChildrenInherit()
{
    Scheduling thread;
    std::thread([&thread] { thread = SchedulingNow(); }).join();
    Scheduling child;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {thread, child};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const Scheduling own = SchedulingNow();
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &own, sizeof own);
        _exit(0);
    }
    close(pipeEnds[1]);
    if (pid > 0 && read(pipeEnds[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) {
        child = Scheduling{};
    }
    close(pipeEnds[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return {thread, child};
}

const char* NameOf(libport::realtime::RealtimeSwitch::Mode mode)
{
    switch (mode) {
    case libport::realtime::RealtimeSwitch::Mode::Deadline:
        return "deadline";
    case libport::realtime::RealtimeSwitch::Mode::Fifo:
        return "fifo";
    case libport::realtime::RealtimeSwitch::Mode::Nice:
        return "nice";
    case libport::realtime::RealtimeSwitch::Mode::Broker:
        return "broker";
    case libport::realtime::RealtimeSwitch::Mode::None:
        break;
    }
    return "none";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s KERNEL_SETTINGS_DIR [HOLD_MS [AFTER_MS [RAISES]]]\n", argv[0]);
        return 2;
    }
    const int raises = argc >= 5 ? std::atoi(argv[4]) : 1;
    const int holdMs = argc >= 3 ? std::atoi(argv[2]) : 0;
    const int afterMs = argc >= 4 ? std::atoi(argv[3]) : 0;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kStartNice) != 0) {
        std::perror("setpriority");
        return 1;
    }
    libport::realtime::RealtimeSwitch realtime(libport::realtime::RealtimeSwitch::System{
        argv[1], &libport::realtime::RealtimeSwitch::LowestNiceByRights,
        std::make_unique<libport::realtime::PriorityBroker>()});
    const auto timedRaise = [&realtime] {
        const auto start = std::chrono::steady_clock::now();
        realtime.Raise();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    long long firstRaiseMs = -1;
    for (int earlier = 1; earlier < raises; ++earlier) {
        const long long ms = timedRaise();
        firstRaiseMs = earlier == 1 ? ms : firstRaiseMs;
        realtime.Restore();
    }
    const long long raiseMs = timedRaise();
    firstRaiseMs = firstRaiseMs < 0 ? raiseMs : firstRaiseMs;
    const int raisedNice = NiceNow();
    const int raisedPolicy = PolicyNow();
    const char* mode = NameOf(realtime.CurrentMode());
    const auto [thread, child] = WhatChildrenInherit();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    const int heldNice = NiceNow();
    const int heldPolicy = PolicyNow();
    realtime.Restore();
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    std::printf(
        "rights=%d mode=%s raised_nice=%d raised_policy=%d held_nice=%d held_policy=%d restored_nice=%d "
        "restored_policy=%d raise_ms=%lld first_raise_ms=%lld thread_policy=%d thread_nice=%d "
        "child_policy=%d "
        "child_nice=%d\n",
        libport::realtime::RealtimeSwitch::LowestNiceByRights(), mode, raisedNice, raisedPolicy, heldNice,
        heldPolicy, NiceNow(), PolicyNow(), raiseMs, firstRaiseMs, thread.policy, thread.nice, child.policy,
        child.nice);
    return 0;
}
