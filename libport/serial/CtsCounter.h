// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"
#include "libport/serial/CtsSnapshot.h"
#include "libport/serial/CtsWatcher.h"
#include "libport/serial/EdgeRing.h"

#include "libport/port.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace libport::serial {

/// The open port's own count of CTS changes, for one opening, given out only
/// where it can be trusted.
///
/// The trust rule: the port counts once its CtsWatcher has seen the driver's
/// counter move in step with the level TIOCMGET reads (between two
/// successive wake-ups the level changed and the count moved by an odd
/// number); until then, and for the rest of the opening once the rule
/// fails, it samples. It fails when
///   - the watcher gives the port up (the driver cannot wait or count),
///   - the port's settings change (an 8250 switches its counting off), or
///   - a reading meets an error other than the device going away.
/// A reading that finds the level changed since the previous one but the
/// count unmoved means, on a UART that counts per status read (DELTA), that
/// its modem-status interrupt went off (another program's settings, a
/// resume): the port samples until a rearm has switched it on again, then
/// counts afresh. On a driver that counts by level (LEVEL: pl011, a GPIO) it
/// is the lag of the interrupt handler behind the line, and the reading is
/// given out. After a verdict of Samples on a DELTA port the modem-status
/// interrupt, which the watcher's waits switched on, is switched off again
/// by a settings change that the driver cannot skip: changed and restored.
/// A count whose parity disagrees with the levels (changes merged in the
/// driver's latch) is no failure: it is given out, and the caller, which
/// sees the half rise, marks it.
///
/// Where the driver counts every change it sees (DELTA: an 8250), the
/// changes are also timed, once the count is proven and someone asks for
/// them (TakeEdges): a third descriptor of the port serves a CtsWatcher that
/// times them (see CtsWatcher), so that its waits never queue behind the
/// rearm's. A driver that counts by level is not timed: two changes within
/// its latency count as none, and nothing would show that a change given
/// its number was not the one that woke the thread. Timing ends where the
/// count is given up, and with the counter.
///
/// Readings come from the port's own descriptor; the count given out runs
/// from the driver's count at the opening, modulo 2^32, so the driver's
/// wrap never shows as a jump. Each reading is one CtsSnapshot: three ioctls
/// when the line keeps still for them, two more per change that falls
/// between.
class CtsCounter {
public:
    /// A counter for the port that readFd reads, or nothing when its driver
    /// keeps no count (TIOCGICOUNT refused) or a descriptor for the watcher
    /// cannot be opened by deviceName. Call before the port is made exclusive,
    /// which would keep that second open() out.
    static std::unique_ptr<CtsCounter> ForPort(int readFd, const std::string& deviceName,
                                               std::int16_t counting, const std::string& procRoot);

    /// Starts proving the count, once the port's settings are final.
    void Start() { watcher_.Start(); }

    /// The port's settings were set again: sample for the rest of the
    /// opening, and switch the modem-status interrupt off. Settings that
    /// differ switch an 8250's off themselves; the same settings again do not
    /// (uart_set_termios returns early when nothing it cares for changed), as
    /// when COM1 and COM2 name one device, and it would stay on.
    void SettingsChanged() { GiveUp(); }

    /// A gate begins: make sure the driver's modem-status interrupt is on,
    /// unless the port was given up. Counts are given out again only once the
    /// wait that switches it on has reached the kernel.
    void Rearm();

    /// Waits, at most `limit`, until the last rearm reached the kernel.
    bool AwaitArmed(std::chrono::microseconds limit) const { return watcher_.AwaitArmed(limit); }

    /// Whether CTS's changes can be waited for: the count is proven and kept.
    bool CanWait() const { return !givenUp_ && watcher_.CurrentVerdict() == CtsWatcher::Verdict::Counts; }
    /// Sleeps until the driver counts a change of CTS, at most `limit`; true when one did.
    bool AwaitChange(std::chrono::microseconds limit) { return CanWait() && watcher_.AwaitChange(limit); }

    /// What a reading found: the count's answer, and one more that only the
    /// port acts on (SerialPort::CtsCount gives it out as PORT_SAMPLES).
    enum class Answer {
        Counted,      ///< out holds the reading
        Samples,      ///< the port does not count (now or for the rest of the opening)
        DeviceFailed, ///< the device no longer answers: it went away
    };

    /// One reading: changes since the opening, level and instant (opening is the caller's).
    Answer Read(const common::MonotonicClock& clock, port_cts_count& out);

    /// The changes timed since the last call, at most `most`, oldest first
    /// (the first call starts the timing and finds none); nothing where the
    /// port does not time them (not proven, given up, counting by level, no
    /// run delay to read).
    std::optional<std::vector<EdgeRing::Change>> TakeEdges(std::size_t most);

    /// Over readFd (the port's own, not taken), watchFd (taken, for the
    /// watcher) and edgeFd (taken, for timing; -1: none), counting from the
    /// driver's count baseline; ForPort makes one.
    CtsCounter(int readFd, int watchFd, int edgeFd, std::uint32_t baseline, std::int16_t counting,
               const std::string& procRoot);

private:
    Answer GiveUp();

    int readFd_;
    std::uint32_t baseline_;
    std::int16_t counting_;
    std::optional<CtsSnapshot> last_;
    bool givenUp_ = false;
    bool quieted_ = false;
    bool awaitingRearm_ = false;
    CtsWatcher watcher_;
    /// Declared after what its thread uses, so it ends first.
    EdgeRing edges_;
    std::unique_ptr<CtsWatcher> edgeWatcher_;
};

} // namespace libport::serial
