// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/CtsSnapshot.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace libport::serial {

int CtsSnapshot::Count(int fd, std::uint32_t& changes)
{
    serial_icounter_struct counters{};
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0) {
        return errno;
    }
    // counters.cts is an int; the cast keeps its bits, so the count wraps modulo 2^32.
    changes = static_cast<std::uint32_t>(counters.cts);
    return 0;
}

int CtsSnapshot::Take(int fd, const common::MonotonicClock& clock, CtsSnapshot& out)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::uint32_t before = 0;
        std::uint32_t after = 0;
        int bits = 0;
        std::int64_t countFromNs = clock.ElapsedNs();
        if (int error = Count(fd, before); error != 0) {
            return error;
        }
        std::int64_t askedNs = clock.ElapsedNs();
        if (attempt == 0) {
            // Timed on the first attempt only.
            out.countReadNs = askedNs - countFromNs;
        }
        if (ioctl(fd, TIOCMGET, &bits) != 0) {
            return errno;
        }
        std::int64_t answeredNs = clock.ElapsedNs();
        if (int error = Count(fd, after); error != 0) {
            return error;
        }
        // Equal counts mean no change was counted around the TIOCMGET; otherwise try again.
        if (before == after) {
            out.changes = after;
            out.level = (bits & TIOCM_CTS) != 0;
            // Midpoint of the TIOCMGET: asked at 1000 and answered at 1400 gives 1200.
            out.atNs = askedNs + (answeredNs - askedNs) / 2;
            return 0;
        }
    }
    // Every attempt, kAttempts in all, saw the count move.
    return EAGAIN;
}

} // namespace libport::serial
