// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/realtime/RealtimeSwitch.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <utility>

namespace libport::realtime {
namespace {

constexpr int kLowestNice = -20;
constexpr int kHighestNice = 19;
/// A gate's second with the few milliseconds on either side of it.
constexpr long long kWholeGateUs = 1'100'000;
/// Left of the kernel's real-time share: the helper's wake-up and the few
/// other real-time threads of the system.
constexpr long long kShareMarginUs = 15'000;
/// SCHED_DEADLINE's reservation: a gate and its margin of CPU time within
/// each 1.4 s, so that the next gate at the window's 1.5 s cadence finds a
/// fresh budget.
constexpr std::uint64_t kDeadlineRuntimeNs = 1'050'000'000;
constexpr std::uint64_t kDeadlinePeriodNs = 1'400'000'000;
/// A stretch shorter than this is not worth the switch.
constexpr long long kShortestStretchUs = 100'000;

std::optional<long long> ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    long long value = 0;
    if (!(file >> value)) {
        return std::nullopt;
    }
    return value;
}

pid_t ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether a thread of this process with that id is there.
bool Lives(pid_t thread)
{
    return syscall(SYS_tgkill, getpid(), thread, 0) == 0 || errno == EPERM;
}

bool IsRealtime(std::uint32_t policy)
{
    return policy != SCHED_OTHER && policy != SCHED_BATCH && policy != SCHED_IDLE;
}

bool HoldsSysNice()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}

} // namespace

RealtimeSwitch::RealtimeSwitch()
    : RealtimeSwitch(System{"/proc/sys/kernel", &LowestNiceByRights, std::make_unique<PriorityBroker>()})
{
}

RealtimeSwitch::RealtimeSwitch(System system) : system_(std::move(system)) {}

RealtimeSwitch::~RealtimeSwitch() = default;

std::optional<std::chrono::milliseconds> RealtimeSwitch::FifoStretch(const std::string& kernelSettings)
{
    using std::chrono::milliseconds;
    const auto runtime = ReadNumber(kernelSettings + "/sched_rt_runtime_us");
    const auto period = ReadNumber(kernelSettings + "/sched_rt_period_us");
    if (!runtime || !period) {
        return milliseconds(0);
    }
    if (*runtime < 0 || *runtime >= *period || *runtime >= kWholeGateUs) {
        return std::nullopt;
    }
    const long long stretch = *runtime - kShareMarginUs;
    return milliseconds(stretch < kShortestStretchUs ? 0 : stretch / 1000);
}

int RealtimeSwitch::LowestNiceByRights()
{
    if (HoldsSysNice()) {
        return kLowestNice;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) {
        return kHighestNice;
    }
    return LowestNiceUnderLimit(limit.rlim_cur);
}

int RealtimeSwitch::LowestNiceUnderLimit(unsigned long long limit)
{
    // 0 and 1 allow nothing below 19, 40 and more allow -20.
    const auto ceiling = static_cast<long long>(std::min<unsigned long long>(limit, 40));
    return static_cast<int>(std::clamp<long long>(20 - ceiling, kLowestNice, kHighestNice));
}

RealtimeSwitch::Mode RealtimeSwitch::CurrentMode() const noexcept
{
    std::lock_guard lock(mutex_);
    return mode_;
}

void RealtimeSwitch::Raise() noexcept
{
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::None) {
        // A second raise must not overwrite what is saved with the raised
        // state, nor take another thread's raise.
        if (raiser_ == ThisThread() || Lives(raiser_)) {
            return;
        }
        // Its thread ended raised: nothing is left to restore (its demotion
        // ended with it), and its id may be another thread's by now.
        mode_ = Mode::None;
    }
    mode_ = RaiseThisThread();
    raiser_ = mode_ != Mode::None ? ThisThread() : 0;
}

RealtimeSwitch::Mode RealtimeSwitch::RaiseThisThread() noexcept
{
    if (!SchedAttr::Get(0, former_)) {
        return Mode::None;
    }
    former_.flags &= SchedAttr::kResetOnFork;
    // A thread that already runs under a real-time policy keeps it.
    if (IsRealtime(former_.policy)) {
        return Mode::None;
    }
    const int lowestNice = system_.lowestOwnNice ? system_.lowestOwnNice() : kHighestNice;
    const auto stretch = FifoStretch(system_.kernelSettings);
    if (!stretch && RaiseToFifo(stretch, lowestNice)) {
        return Mode::Fifo;
    }
    if (RaiseToDeadline()) {
        return Mode::Deadline;
    }
    if (stretch && RaiseToFifo(stretch, lowestNice)) {
        return Mode::Fifo;
    }
    if (RaiseNice(lowestNice)) {
        return Mode::Nice;
    }
    if (RaiseThroughBroker()) {
        return Mode::Broker;
    }
    return Mode::None;
}

bool RealtimeSwitch::RaiseToDeadline() noexcept
{
    const auto now = std::chrono::steady_clock::now();
    if (now < deadlineBusyUntil_) {
        return false;
    }
    SchedAttr deadline;
    deadline.policy = SchedAttr::kDeadline;
    // A deadline thread could not start a thread at all without it.
    deadline.flags = SchedAttr::kResetOnFork;
    deadline.runtime = kDeadlineRuntimeNs;
    deadline.deadline = kDeadlinePeriodNs;
    deadline.period = kDeadlinePeriodNs;
    if (!deadline.SetOn(0)) {
        return false;
    }
    deadlineBusyUntil_ = now + std::chrono::nanoseconds(kDeadlinePeriodNs) + std::chrono::milliseconds(10);
    return true;
}

bool RealtimeSwitch::RaiseToFifo(std::optional<std::chrono::milliseconds> stretch, int lowestNice) noexcept
{
    if (stretch && stretch->count() == 0) {
        return false;
    }
    try {
        if (stretch) {
            demotion_.Prepare();
        }
    } catch (...) {
        // No thread to end the stretch: a stretch that the kernel would end
        // instead is not taken.
        return false;
    }
    SchedAttr fifo;
    fifo.policy = SCHED_FIFO;
    fifo.flags = SchedAttr::kResetOnFork;
    fifo.priority = static_cast<std::uint32_t>(sched_get_priority_min(SCHED_FIFO));
    if (!fifo.SetOn(0)) {
        return false;
    }
    if (!stretch) {
        return true;
    }
    try {
        demotion_.Arm(TimedDemotion::Clock::now() + *stretch, std::min(lowestNice, former_.nice));
        return true;
    } catch (...) {
        RestoreFormer();
        return false;
    }
}

bool RealtimeSwitch::RaiseNice(int target) noexcept
{
    if (target >= former_.nice) {
        return false;
    }
    SchedAttr nicer = former_;
    nicer.flags = SchedAttr::kResetOnFork;
    nicer.nice = target;
    return nicer.SetOn(0);
}

bool RealtimeSwitch::RaiseThroughBroker() noexcept
{
    if (!system_.broker || !system_.broker->MayAsk()) {
        return false;
    }
    // The broker sets only the nice value; the flag is ours to set first.
    SchedAttr flagged = former_;
    flagged.flags = SchedAttr::kResetOnFork;
    flagged.SetOn(0);
    try {
        if (system_.broker->Raise(ThisThread(), former_.nice).has_value()) {
            return true;
        }
    } catch (...) {
        // Out of memory inside the exchange: the gate runs as it is.
    }
    RestoreFormer();
    return false;
}

void RealtimeSwitch::Restore() noexcept
{
    std::lock_guard lock(mutex_);
    // Only the raising thread can be sure the thread is still the one that
    // raised; any other leaves the raise as it is.
    if (mode_ == Mode::None || raiser_ != ThisThread()) {
        return;
    }
    demotion_.Disarm();
    RestoreFormer();
    mode_ = Mode::None;
    raiser_ = 0;
}

// Policy, priority, nice value and flag in one call. Without CAP_SYS_NICE a
// thread may not clear SCHED_RESET_ON_FORK once set: the flag then stays, and
// what it changes (a negative nice value not handed on) was not the thread's.
void RealtimeSwitch::RestoreFormer() noexcept
{
    if (former_.SetOn(0) || (former_.flags & SchedAttr::kResetOnFork) != 0) {
        return;
    }
    SchedAttr flagged = former_;
    flagged.flags = SchedAttr::kResetOnFork;
    flagged.SetOn(0);
}

} // namespace libport::realtime
