// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"
#include "libport/common/PortConfig.h"
#include "libport/serial/CtsCounter.h"
#include "libport/serial/CtsView.h"
#include "libport/serial/PortInventory.h"
#include "libport/serial/PortProfile.h"

#include "libport/port.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sp_port;

namespace libport::serial {

/// Why a device could not be opened as the library's port.
struct OpenFailure {
    enum class Kind {
        Missing,         ///< no such device (or no hardware behind its name)
        NoAccess,        ///< the user may not open it
        Busy,            ///< another program holds it
        NotSerial,       ///< it is not a serial port
        SettingsRefused, ///< it refused the configuration's settings
        Other,           ///< anything else; error tells what
    };
    Kind kind = Kind::Other;
    int error = 0; ///< the errno behind it, where there is one
    /// Busy, as its lock shows it: "minicom, PID 1234" (or "PID 1234"); empty when unknown.
    std::string holder;
};

/// One serial device held open and exclusively (a flock, and TIOCEXCL for
/// programs that do not run as root) at a configuration's settings with no
/// flow control. Closing releases it.
///
/// Where its driver keeps a count of CTS changes (and the caller lets it),
/// the port also holds a CtsCounter, which gives that count out once it has
/// proved it (see CtsCounter for the rule); its watcher thread ends before
/// any of the port's descriptors closes.
class SerialPort {
public:
    /// The open port, or nothing (and why in failure) when the device is
    /// missing, held by another program, not a serial port or refuses the
    /// settings. A refused opening changes nothing on the device. A device
    /// that inventory finds behind USB never counts: an adapter's count, where
    /// it keeps one, is of the lines it reports once per USB packet; nor does
    /// a UART that its driver polls (CtsView).
    /// procRoot: where /proc is. proof: what the user's loopback check proved
    /// of this adapter, if anything: it lets a driver the view does not know
    /// count, and states the port's limits in place of the driver's model.
    static std::unique_ptr<SerialPort> Open(const std::string& devicePath, const common::PortConfig& config,
                                            OpenFailure& failure, const PortInventory& inventory,
                                            const std::string& procRoot,
                                            const std::optional<PortProfile::Proof>& proof = std::nullopt);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// The name it was opened by, and that name with its links followed.
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& ResolvedPath() const { return resolvedPath_; }

    /// Applies other settings to the port as it stays open; false when refused.
    bool Configure(const common::PortConfig& config);

    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);

    /// CTS as one TIOCMGET; false also when the device does not answer.
    bool Cts();

    /// The port's own count of CTS changes since the opening, with the level
    /// and the instant on clock (out.opening untouched): PORT_COUNTS; or
    /// PORT_SAMPLES when the port does not count (now or any more) or its
    /// device went away (Failed() then tells).
    port_count_answer CtsCount(const common::MonotonicClock& clock, port_cts_count& out);

    /// CTSEDGES: the changes of CTS timed since the last call, at most
    /// `most`, oldest first; nothing where the port does not time them (see
    /// CtsCounter::TakeEdges) or its device went away.
    std::optional<std::vector<EdgeRing::Change>> TakeEdges(std::size_t most);

    /// How this port's CTS reaches us, as its driver shows in sysfs.
    const CtsView& View() const { return view_; }

    /// A gate begins: a counting port's modem-status interrupt is switched on
    /// again, and the call returns once the wait that does it has reached the
    /// kernel (at most kArmLimit; till then the port samples).
    void Rearm();

    /// CTSWAIT: 1 when CTS differs from `level`, at once or after a change
    /// the driver told of within timeoutUs; 0 when none did; -1 where the
    /// port cannot tell of its changes (sample instead). It tells only where
    /// the count is proven.
    std::int16_t CtsWait(bool level, std::int32_t timeoutUs);

    /// How long a rearm may hold TIMEINIT for its wait to reach the kernel.
    static constexpr std::chrono::microseconds kArmLimit{5000};

    /// True once a line call has failed: the device went away (an adapter
    /// pulled out) or stopped answering, and only opening it afresh can help.
    bool Failed() const { return failed_; }

private:
    struct PortDeleter {
        void operator()(sp_port* port) const;
    };
    using PortHandle = std::unique_ptr<sp_port, PortDeleter>;
    struct UnopenedDeleter {
        void operator()(sp_port* port) const;
    };
    using UnopenedPort = std::unique_ptr<sp_port, UnopenedDeleter>;

    /// A descriptor of the library's own that holds the lock.
    class Guard {
    public:
        explicit Guard(int fd) : fd_(fd) {}
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        int Fd() const { return fd_; }

    private:
        int fd_;
    };

    SerialPort(std::unique_ptr<Guard> guard, std::string devicePath);
    bool Attach(UnopenedPort named, const common::PortConfig& config, OpenFailure& failure, bool mayCount,
                const std::string& procRoot);
    void MeasureSampleCost();
    void ClearHardwareFlowControl();
    void NoteLineResult(int result);

    // Declared first, destroyed last: the lock is held until everything else
    // (the exclusive flag, libserialport's descriptor) has been let go.
    std::unique_ptr<Guard> guard_;
    PortHandle port_;
    std::unique_ptr<CtsCounter> counter_;
    CtsView view_;
    std::string devicePath_;
    std::string resolvedPath_;
    bool exclusiveSet_ = false;
    bool failed_ = false;
};

} // namespace libport::serial
