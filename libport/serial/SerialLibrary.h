// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"
#include "libport/common/PortConfig.h"
#include "libport/realtime/RealtimeSwitch.h"
#include "libport/serial/DeviceLocks.h"
#include "libport/serial/PortInventory.h"
#include "libport/serial/PortMap.h"
#include "libport/serial/PortProfile.h"
#include "libport/serial/SerialPort.h"

#include "libport/port.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace libport::serial {

/// The Port library's state over real serial ports: at most one open port,
/// the millisecond clock, the real-time switch and why the last opening
/// failed. The C routines forward here, one method each, with the same names
/// as the simulated library's.
///
/// A device that is one of the kernel's active consoles (ConsoleList) is
/// refused when only the default mapping (/dev/ttyS<n-1>) names it: opening
/// it at 9600 8N1, raw, and driving DTR would disturb the console for
/// everyone. Mapped explicitly (PORT_COMn, a ports.conf line) it opens. The
/// list of ports under a missing device's reason never offers a console.
///
/// A device that another program holds, as its lock shows (DeviceLocks), is
/// refused before it is opened: the device is left untouched, and the
/// reason names the holder.
///
/// CTS is counted where the port's driver counts it and the count has been
/// proved (see CtsCounter), never on a USB adapter: those report the lines
/// once per USB packet, if at all, so their counts are no edge counts.
class SerialLibrary {
public:
    /// Where the shipped library looks; tests hand in files and trees of their own.
    struct Places {
        std::string systemMapFile = PortMap::kSystemFile;
        std::string sysRoot = "/sys";
        std::string devRoot = "/dev";
        std::string procRoot = "/proc";
        /// Where programs leave UUCP lock files (LCK..ttyUSB0).
        std::vector<std::string> lockDirs = {"/run/lock", "/var/lock"};
    };

    SerialLibrary() : SerialLibrary(Places{}) {}
    explicit SerialLibrary(const Places& places);

    bool Open(const char* configText);
    void Close() { port_.reset(); }
    void SetDtr(std::int16_t level);
    void SetRts(std::int16_t level);
    void SetTxd(std::int16_t level);
    std::int16_t Cts() { return port_ && port_->Cts() ? 1 : 0; }

    /// The port's own count of CTS changes: PORT_NO_PORT, PORT_SAMPLES (it
    /// cannot count, yet or any more in this opening) or PORT_COUNTS (count
    /// filled in).
    port_count_answer CtsCount(port_cts_count* count);
    /// The open port's view, with what the user's loopback check proved of
    /// its adapter (PortProfile) in place of what its driver is known to do:
    /// an unknown driver that proved itself is known by its proof.
    std::int16_t ReadCtsView(port_cts_view* view) const;
    /// CTSPROVEN: keeps the proof as the open adapter's profile (hz 0
    /// forgets it): 1 kept, 0 cannot be, -1 no port open.
    std::int16_t KeepProof(std::int32_t hz, std::int64_t narrowestNs);
    /// CTSWAIT: where the open port's count is proven, a TIOCMIWAIT on the
    /// count's watcher thread, bounded by the timeout; -1 elsewhere.
    std::int16_t CtsWait(std::int16_t level, std::int32_t timeoutUs);
    /// CTSEDGES: the changes of CTS timed since the last call, where the
    /// open port's count is proven and its driver counts every change (an
    /// 8250: see CtsWatcher for how a change is timed); -1 elsewhere. The
    /// first call starts the timing.
    std::int32_t TimedEdges(port_cts_edge* edges, std::int32_t capacity);
    static constexpr std::int32_t kLongestWaitUs = 1'000'000;

    /// TIMEINIT: a gate begins; the open port's count is made sure of (SerialPort::Rearm).
    void RestartClock();
    std::int32_t ElapsedMs() const noexcept { return clock_.ElapsedMs(); }
    std::int64_t ElapsedNs() const noexcept { return clock_.ElapsedNs(); }
    void Realtime(std::int16_t on) noexcept;

    /// Why the last open gave false, or that the open port's device went
    /// away; empty otherwise. Valid until the next call of any method.
    const char* OpenError();

private:
    bool OpenPort(const char* configText);
    /// Reads the profile of the adapter just opened, at every opening.
    void LoadProof(const std::string& devicePath);
    std::vector<PortInventory::Port> OfferedPorts() const;

    std::unique_ptr<SerialPort> port_;
    common::PortConfig openConfig_;
    std::string openSource_;
    /// Counts the fresh openings, so that counts of two openings never compare.
    std::uint32_t opening_ = 0;
    common::MonotonicClock clock_;
    realtime::RealtimeSwitch realtime_;
    PortMap map_;
    PortInventory inventory_;
    DeviceLocks locks_;
    std::string sysRoot_;
    std::string procRoot_;
    std::string devRoot_;
    std::string openError_;
    /// The open adapter's stable identity (empty: none) and its proof.
    std::string proofIdentity_;
    std::optional<PortProfile::Proof> proof_;
};

} // namespace libport::serial
