// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/WakeLatency.h"

#include "libport/common/MonotonicClock.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace libport::serial {
namespace {

std::int64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

WakeLatency::WakeLatency(const std::string& procRoot)
{
    // The path names the calling thread's own task, so the object must be built on the thread that
    // will wait.
    std::string path = procRoot + "/self/task/" + std::to_string(gettid()) + "/schedstat";
    statFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A trial read keeps the descriptor only when the file's contents parse, so Measurable() is
    // false for an unreadable format too.
    if (statFd_ >= 0 && !Read()) {
        ::close(statFd_);
        statFd_ = -1;
    }
}

WakeLatency::~WakeLatency()
{
    if (statFd_ >= 0) {
        ::close(statFd_);
    }
}

// "<cpu ns> <run delay ns> <arrivals on a core>\n", read afresh from the start each time.
std::optional<WakeLatency::Schedule> WakeLatency::Read() const
{
    char text[96] = {};
    // Reading at offset 0 needs no seek, and the one byte held back keeps the text NUL-terminated
    // for strtoll.
    ssize_t got = pread(statFd_, text, sizeof text - 1, 0);
    if (got <= 0) {
        return std::nullopt;
    }
    long long fields[3] = {};
    const char* at = text;
    // strtoll skips the blank before each field; a field it cannot parse makes the whole reading
    // fail.
    for (long long& field : fields) {
        char* end = nullptr;
        field = std::strtoll(at, &end, 10);
        if (end == at) {
            return std::nullopt;
        }
        at = end;
    }
    return Schedule{fields[1], fields[2]};
}

void WakeLatency::BeforeWait()
{
    // An unreadable file counts as zero run delay and zero arrivals.
    before_ = Read().value_or(Schedule{});
    cpuBeforeNs_ = ThreadCpuNs();
}

std::optional<WakeLatency::Wake> WakeLatency::AfterWake() const
{
    std::optional<Schedule> after = Read();
    std::int64_t cpuNs = ThreadCpuNs() - cpuBeforeNs_;
    std::uint64_t readNs = common::MonotonicClock::NowNs();
    if (!after) {
        return std::nullopt;
    }
    std::int64_t runDelayNs = after->runDelayNs - before_.runDelayNs;
    // For example, 40 arrivals before and 41 after, with the run delay up 30000 ns, puts the
    // wake-up 30000 ns before readNs.
    if (after->arrivals - before_.arrivals == 1) { // the wake-up's own delay: taken out
        return Wake{readNs - static_cast<std::uint64_t>(runDelayNs), cpuNs};
    }
    return Wake{readNs, cpuNs + runDelayNs}; // some of it may be from before the wait: allowed for
}

WakeLatency::Instant WakeLatency::ChangeBefore(const Wake& wake, std::int64_t countReadNs)
{
    std::int64_t width = wake.spanNs + kInterruptToWakeNs + countReadNs;
    // The two halves sum to width; for example, width 125001 gives 62500 back and within 62501.
    return Instant{wake.latestNs - static_cast<std::uint64_t>(width / 2), width / 2 + width % 2};
}

} // namespace libport::serial
