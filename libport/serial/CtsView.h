// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace libport::serial {

/// How a serial device's CTS input reaches a program, as its kernel driver
/// shows it in sysfs, read without privileges and without opening the device.
///
/// From the tty's class entry (found by the device's number in <sys>/dev/char):
/// the driver behind `device/driver`, serial_core's `irq` attribute, a
/// `cts-gpios` property in the device-tree node, the USB interface's
/// interrupt endpoint (`ep_XX/interval`, the host's polling period).
///   - cdc_acm: sees nothing of CTS (its serial-state notification has no
///     CTS bit; acm_tty_tiocmget always reports it set).
///   - pl2303, ch341: a cached status, refreshed each time the host polls the
///     interrupt endpoint (its interval); no count (no get_icount).
///   - ftdi_sio, cp210x: each sample a USB control transfer, fresh but slow;
///     their counts move once per USB packet at best, so none is trusted.
///   - 8250 family: fresh (MSR under the port lock); counted per MSR read
///     with DCTS set (DELTA), polled when irq is 0 (serial8250_timeout).
///   - pl011 and a GPIO line (mctrl_gpio): fresh; counted by XOR in the
///     interrupt handler (LEVEL).
/// Any other driver: unknown (Known() false).
class CtsView {
public:
    /// The view of the device at devicePath (links followed), under sysRoot.
    static CtsView Of(const std::string& sysRoot, const std::string& devicePath);

    bool Known() const { return known_; }
    /// ftdi_sio: its latency timer can be lowered for the opening (LowLatency).
    bool IsFtdi() const { return driver_ == "ftdi_sio"; }
    /// Each sample is a USB control transfer, whose cost the opening measures.
    bool AsksDevice() const { return asksDevice_; }

    /// The view as the Port library hands it out; refreshNs as given.
    port_cts_view AsPortView() const;

    std::int16_t Sight() const { return sight_; }
    std::int16_t Counting() const { return counting_; }
    std::int64_t RefreshNs() const { return refreshNs_; }
    const std::string& Driver() const { return driver_; }

    /// Where a sample costs a USB round trip: the least one costs, measured.
    void SetSampleCostNs(std::int64_t ns) { refreshNs_ = ns; }

private:
    bool known_ = false;
    bool asksDevice_ = false;
    std::int16_t sight_ = PORT_SIGHT_FRESH;
    std::int16_t counting_ = PORT_COUNTING_NONE;
    std::int64_t refreshNs_ = 0;
    std::string driver_;
};

} // namespace libport::serial
