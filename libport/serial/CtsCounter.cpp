// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/CtsCounter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace libport::serial {
namespace {

bool DeviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}

// uart_set_termios returns early when nothing it cares for changed, so the
// same settings again would leave an 8250's MSI on: PARODD flips (nothing on
// the wire without PARENB) and flips back, and serial8250_do_set_termios
// recomputes the interrupt mask each time, without MSI under CLOCAL and no
// CRTSCTS. ioctl(TCSETS) is what tcsetattr(TCSANOW) does.
void SwitchModemStatusOff(int fd)
{
    termios settings{};
    if (ioctl(fd, TCGETS, &settings) != 0) {
        return;
    }
    termios flipped = settings;
    flipped.c_cflag ^= PARODD;
    if (ioctl(fd, TCSETS, &flipped) == 0) {
        ioctl(fd, TCSETS, &settings);
    }
}

// Read-only is enough to wait and read; no controlling terminal, no wait for carrier.
int OpenToWait(const std::string& deviceName)
{
    return ::open(deviceName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

std::unique_ptr<CtsCounter> CtsCounter::ForPort(int readFd, const std::string& deviceName,
                                                std::int16_t counting, const std::string& procRoot)
{
    std::uint32_t baseline = 0;
    if (CtsSnapshot::Count(readFd, baseline) != 0) {
        return nullptr;
    }
    int watchFd = OpenToWait(deviceName);
    if (watchFd < 0) {
        return nullptr;
    }
    int edgeFd = counting == PORT_COUNTING_DELTA ? OpenToWait(deviceName) : -1;
    return std::make_unique<CtsCounter>(readFd, watchFd, edgeFd, baseline, counting, procRoot);
}

CtsCounter::CtsCounter(int readFd, int watchFd, int edgeFd, std::uint32_t baseline, std::int16_t counting,
                       const std::string& procRoot)
    : readFd_(readFd), baseline_(baseline), counting_(counting), watcher_(watchFd, procRoot)
{
    if (edgeFd >= 0) {
        edgeWatcher_ = std::make_unique<CtsWatcher>(edgeFd, procRoot);
    }
}

std::optional<std::vector<EdgeRing::Change>> CtsCounter::TakeEdges(std::size_t most)
{
    if (!edgeWatcher_ || givenUp_ || watcher_.CurrentVerdict() != CtsWatcher::Verdict::Counts ||
        !edgeWatcher_->StartTiming(edges_, baseline_) || !edgeWatcher_->Running()) {
        return std::nullopt;
    }
    return edges_.Take(most);
}

void CtsCounter::Rearm()
{
    if (givenUp_) {
        return;
    }
    if (watcher_.Rearm()) {
        awaitingRearm_ = true;
    }
}

CtsCounter::Answer CtsCounter::GiveUp()
{
    givenUp_ = true;
    awaitingRearm_ = false;
    // A watcher still proving the count, or timing it, would switch the
    // interrupt on at its next wait.
    watcher_.Halt();
    if (edgeWatcher_) {
        edgeWatcher_->Halt();
        edges_.Clear();
    }
    if (!quieted_ && counting_ == PORT_COUNTING_DELTA) {
        quieted_ = true;
        SwitchModemStatusOff(readFd_);
    }
    return Answer::Samples;
}

CtsCounter::Answer CtsCounter::Read(const common::MonotonicClock& clock, port_cts_count& out)
{
    if (givenUp_) {
        return Answer::Samples;
    }
    switch (watcher_.CurrentVerdict()) {
    case CtsWatcher::Verdict::Pending:
        return Answer::Samples;
    case CtsWatcher::Verdict::Samples:
        return GiveUp();
    case CtsWatcher::Verdict::Counts:
        break;
    }
    if (awaitingRearm_) {
        if (!watcher_.Armed()) {
            return Answer::Samples;
        }
        awaitingRearm_ = false;
    }
    CtsSnapshot now;
    if (int error = CtsSnapshot::Take(readFd_, clock, now); error != 0) {
        if (DeviceGone(error)) {
            return Answer::DeviceFailed;
        }
        // EAGAIN: this once the line outran the pair; anything else ends counting.
        return error == EAGAIN ? Answer::Samples : GiveUp();
    }
    if (last_ && now.level != last_->level && now.changes == last_->changes &&
        counting_ != PORT_COUNTING_LEVEL) {
        // The count stopped: switch the interrupt on again, and count afresh once it is.
        last_.reset();
        Rearm();
        return Answer::Samples;
    }
    last_ = now;
    out.changes = now.changes - baseline_;
    out.level = now.level ? 1 : 0;
    out.at_ns = now.atNs;
    return Answer::Counted;
}

} // namespace libport::serial
