// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/LowLatency.h"

#include <linux/serial.h>
#include <linux/tty_flags.h>
#include <sys/ioctl.h>

namespace libport::serial {
namespace {

constexpr int kLowLatencyFlag = static_cast<int>(ASYNC_LOW_LATENCY);

} // namespace

LowLatency::LowLatency(int fd) : fd_(fd)
{
    serial_struct info{};
    if (ioctl(fd_, TIOCGSERIAL, &info) != 0 || (info.flags & kLowLatencyFlag) != 0)
        return;
    info.flags |= kLowLatencyFlag;
    engaged_ = ioctl(fd_, TIOCSSERIAL, &info) == 0;
}

LowLatency::~LowLatency()
{
    if (!engaged_)
        return;
    // Read afresh: only the flag this set goes back, whatever else changed meanwhile.
    serial_struct info{};
    if (ioctl(fd_, TIOCGSERIAL, &info) != 0)
        return;
    info.flags &= ~kLowLatencyFlag;
    ioctl(fd_, TIOCSSERIAL, &info);
}

} // namespace libport::serial
