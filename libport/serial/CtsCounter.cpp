// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/CtsCounter.h"

#include <cerrno>
#include <fcntl.h>

namespace libport::serial {
namespace {

bool deviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}

} // namespace

std::unique_ptr<CtsCounter> CtsCounter::forPort(int readFd, const std::string& deviceName)
{
    std::uint32_t baseline = 0;
    if (CtsSnapshot::count(readFd, baseline) != 0)
        return nullptr;
    // Read-only is enough to wait and read; no controlling terminal, no wait for carrier.
    int watchFd = ::open(deviceName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (watchFd < 0)
        return nullptr;
    return std::make_unique<CtsCounter>(readFd, watchFd, baseline);
}

CtsCounter::Answer CtsCounter::read(const MonotonicClock& clock, port_cts_count& out)
{
    if (givenUp_ || watcher_.verdict() != CtsWatcher::Verdict::Counts)
        return Answer::Samples;
    CtsSnapshot now;
    if (int error = CtsSnapshot::take(readFd_, clock, now); error != 0) {
        if (deviceGone(error))
            return Answer::DeviceFailed;
        // EAGAIN: this once the line outran the pair; anything else ends counting.
        givenUp_ = error != EAGAIN;
        return Answer::Samples;
    }
    if (last_ && now.level != last_->level && now.changes == last_->changes) {
        givenUp_ = true;
        return Answer::Samples;
    }
    last_ = now;
    out.changes = now.changes - baseline_;
    out.level = now.level ? 1 : 0;
    out.at_ns = now.atNs;
    return Answer::Counted;
}

} // namespace libport::serial
