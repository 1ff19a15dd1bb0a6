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

bool RealtimeSwitch::kernelLetsRealtimeRunASecond(const std::string& kernelSettings)
{
    const auto runtime = ReadNumber(kernelSettings + "/sched_rt_runtime_us");
    const auto period = ReadNumber(kernelSettings + "/sched_rt_period_us");
    if (!runtime || !period)
        return false;
    return *runtime < 0 || *runtime >= *period || *runtime >= kWholeGateUs;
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
    if (kernelLetsRealtimeRunASecond(system_.kernelSettings) && raiseToFifo())
        mode_ = Mode::Fifo;
    else if (system_.lowestOwnNice && raiseNice(system_.lowestOwnNice()))
        mode_ = Mode::Nice;
    else if (raiseThroughBroker())
        mode_ = Mode::Broker;
}

bool RealtimeSwitch::raiseToFifo() noexcept
{
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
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
    case Mode::Fifo:
        pthread_setschedparam(pthread_self(), formerPolicy_, &formerParam_);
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
