// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/RealtimeSwitch.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <utility>

namespace libport {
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
    if (!(file >> value))
        return std::nullopt;
    return value;
}

pid_t ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// getpriority may rightly return -1: errno tells.
std::optional<int> NiceOf(pid_t thread)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (nice == -1 && errno != 0)
        return std::nullopt;
    return nice;
}

// sched_setattr has no glibc wrapper; the kernel's own struct.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};
constexpr std::uint32_t kSchedDeadline = 6;
constexpr std::uint64_t kResetOnFork = 1;

bool HoldsSysNice()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}

} // namespace

RealtimeSwitch::RealtimeSwitch()
    : RealtimeSwitch(System{"/proc/sys/kernel", &lowestNiceByRights, std::make_unique<PriorityBroker>()})
{
}

RealtimeSwitch::RealtimeSwitch(System system) : system_(std::move(system)) {}

RealtimeSwitch::~RealtimeSwitch() = default;

std::optional<std::chrono::milliseconds> RealtimeSwitch::fifoStretch(const std::string& kernelSettings)
{
    using std::chrono::milliseconds;
    const auto runtime = ReadNumber(kernelSettings + "/sched_rt_runtime_us");
    const auto period = ReadNumber(kernelSettings + "/sched_rt_period_us");
    if (!runtime || !period)
        return milliseconds(0);
    if (*runtime < 0 || *runtime >= *period || *runtime >= kWholeGateUs)
        return std::nullopt;
    const long long stretch = *runtime - kShareMarginUs;
    return milliseconds(stretch < kShortestStretchUs ? 0 : stretch / 1000);
}

int RealtimeSwitch::lowestNiceByRights()
{
    if (HoldsSysNice())
        return kLowestNice;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return kHighestNice;
    return lowestNiceUnderLimit(limit.rlim_cur);
}

int RealtimeSwitch::lowestNiceUnderLimit(unsigned long long limit)
{
    // 0 and 1 allow nothing below 19, 40 and more allow -20.
    const auto ceiling = static_cast<long long>(std::min<unsigned long long>(limit, 40));
    return static_cast<int>(std::clamp<long long>(20 - ceiling, kLowestNice, kHighestNice));
}

void RealtimeSwitch::raise() noexcept
{
    // A second raise must not overwrite what is saved with the raised state.
    if (mode_ != Mode::None)
        return;
    const std::optional<int> nice = NiceOf(ThisThread());
    if (pthread_getschedparam(pthread_self(), &formerPolicy_, &formerParam_) != 0 || !nice)
        return;
    formerNice_ = *nice;
    // A thread that already runs under a real-time policy keeps it.
    if (formerPolicy_ != SCHED_OTHER && formerPolicy_ != SCHED_BATCH && formerPolicy_ != SCHED_IDLE)
        return;
    const int lowestNice = system_.lowestOwnNice ? system_.lowestOwnNice() : kHighestNice;
    const auto stretch = fifoStretch(system_.kernelSettings);
    if (!stretch && raiseToFifo(stretch, lowestNice))
        mode_ = Mode::Fifo;
    else if (raiseToDeadline())
        mode_ = Mode::Deadline;
    else if (stretch && raiseToFifo(stretch, lowestNice))
        mode_ = Mode::Fifo;
    else if (raiseNice(lowestNice))
        mode_ = Mode::Nice;
    else if (raiseThroughBroker())
        mode_ = Mode::Broker;
}

bool RealtimeSwitch::raiseToDeadline() noexcept
{
    const auto now = std::chrono::steady_clock::now();
    if (now < deadlineBusyUntil_)
        return false;
    SchedAttr deadline{};
    deadline.size = sizeof deadline;
    deadline.policy = kSchedDeadline;
    // Qt may start a thread inside a gate; a deadline thread could not.
    deadline.flags = kResetOnFork;
    deadline.runtime = kDeadlineRuntimeNs;
    deadline.deadline = kDeadlinePeriodNs;
    deadline.period = kDeadlinePeriodNs;
    if (syscall(SYS_sched_setattr, ThisThread(), &deadline, 0U) != 0)
        return false;
    deadlineBusyUntil_ = now + std::chrono::nanoseconds(kDeadlinePeriodNs) + std::chrono::milliseconds(10);
    return true;
}

bool RealtimeSwitch::raiseToFifo(std::optional<std::chrono::milliseconds> stretch, int lowestNice) noexcept
{
    if (stretch && stretch->count() == 0)
        return false;
    try {
        if (stretch)
            demotion_.prepare();
    } catch (...) {
        // No thread to end the stretch: a stretch that the kernel would end
        // instead is not taken.
        return false;
    }
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
        return false;
    if (!stretch)
        return true;
    try {
        demotion_.arm(ThisThread(), TimedDemotion::Clock::now() + *stretch,
                      std::min(lowestNice, formerNice_));
        return true;
    } catch (...) {
        pthread_setschedparam(pthread_self(), formerPolicy_, &formerParam_);
        return false;
    }
}

bool RealtimeSwitch::raiseNice(int target) noexcept
{
    if (target >= formerNice_)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThread()), target) == 0;
}

bool RealtimeSwitch::raiseThroughBroker() noexcept
{
    if (!system_.broker)
        return false;
    try {
        return system_.broker->raise(ThisThread(), formerNice_).has_value();
    } catch (...) {
        // Out of memory inside the exchange: the gate runs as it is.
        return false;
    }
}

void RealtimeSwitch::restore() noexcept
{
    switch (mode_) {
    case Mode::None:
        return;
    case Mode::Deadline:
    case Mode::Fifo:
        demotion_.disarm();
        pthread_setschedparam(pthread_self(), formerPolicy_, &formerParam_);
        // The stretch may have ended in a nice value of its own.
        setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThread()), formerNice_);
        break;
    case Mode::Nice:
    case Mode::Broker:
        // Raising one's own nice value again needs no right.
        setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThread()), formerNice_);
        break;
    }
    mode_ = Mode::None;
}

} // namespace libport
