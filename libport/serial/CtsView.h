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
///   - cdc_acm, sbsa-uart, max310x: see nothing of CTS (cdc_acm's
///     serial-state notification has no CTS bit and acm_tty_tiocmget always
///     reports it set; sbsa_uart_get_mctrl returns 0 and there is no
///     enable_ms; max310x_get_mctrl reports DSR and CAR only).
///   - pl2303, ch341: a cached status, refreshed each time the host polls the
///     interrupt endpoint (its interval); no count (no get_icount).
///   - ftdi_sio, cp210x: each sample a USB control transfer, fresh but slow;
///     their counts move once per USB packet at best, so none is trusted.
///   - 8250 family: fresh (MSR under the port lock); counted per MSR read
///     with DCTS set (DELTA), polled when irq is 0 (serial8250_timeout).
///   - pl011 and a GPIO line (mctrl_gpio): fresh; counted by XOR in the
///     interrupt handler (LEVEL).
/// Any other driver: unknown (Known() false), and never counted until the
/// user's loopback check has proven the adapter (ProvenHz()).
class CtsView {
public:
    /// The view of the device at devicePath (links followed), under sysRoot.
    static CtsView Of(const std::string& sysRoot, const std::string& devicePath);

    bool Known() const { return known_; }
    /// Each sample is a USB control transfer, whose cost the opening measures.
    bool AsksDevice() const { return asksDevice_; }

    /// The view as the Port library hands it out; refreshNs as given.
    port_cts_view AsPortView() const;

    /// The shortest high or low phase of CTS that this port's count or
    /// samples are known to show right (see ShortestPhase in CtsView.cpp for
    /// each figure and the driver function it comes from); 0 where nothing is
    /// stated. Where the adapter is proven, the narrowest pulse its check proved.
    std::int64_t ShortestPhaseNs() const;

    /// What the user's loopback check proved of this very adapter: the highest
    /// square wave it gives exactly and the narrowest pulse (0: not proven).
    std::int32_t ProvenHz() const { return provenHz_; }
    void SetProven(std::int32_t hz, std::int64_t narrowestNs)
    {
        provenHz_ = hz;
        provenNarrowestNs_ = narrowestNs;
    }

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
    std::int32_t provenHz_ = 0;
    std::int64_t provenNarrowestNs_ = 0;
    std::string driver_;
};

} // namespace libport::serial
