// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/CtsView.h"

#include "libport/serial/DeviceName.h"
#include "libport/serial/SysfsFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace libport::serial {
namespace {

// The 8250 core and its glue drivers, as each registers its name: platform
// "serial8250", pnp and PCI "serial", DesignWare, Exar, OF, LPSS, ...
constexpr std::array<std::string_view, 6> kUart8250Drivers = {"serial8250",  "serial",    "dw-apb-uart",
                                                              "exar_serial", "of_serial", "8250_lpss"};
// Drivers that report nothing of CTS: cdc_acm's serial-state notification
// has no CTS bit (acm_tty_tiocmget always sets it); sbsa_uart_get_mctrl
// returns 0 and its ops have no enable_ms (a TIOCMIWAIT never wakes);
// max310x_get_mctrl gives DSR and CAR only (CTS is the chip's own flow control).
constexpr std::array<std::string_view, 3> kBlindDrivers = {"cdc_acm", "sbsa-uart", "max310x"};
constexpr std::array<std::string_view, 3> kCachedDrivers = {"pl2303", "ch341", "ch341-uart"};
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kNsPerMs = 1'000'000;

// How late a UART's modem-status interrupt may be served, as the library
// states it for every machine: a few microseconds on an idle PC, but other
// handlers on a shared line, a section that keeps interrupts off, an SMI or
// the exit from a deep C-state delay it, and 50 to 75 us under load are
// seen. serial8250_modem_status (from serial8250_handle_irq) reads MSR once
// per interrupt and counts one change for its DCTS bit however many came
// since; pl011_modem_status (from pl011_int) and mctrl_gpio_irq_handle count
// the XOR of the level they read and the last one they saw. So a phase
// shorter than this may merge: three or five changes as one, which keeps the
// count's parity (DELTA), or a pair as none (LEVEL), and nothing shows it.
constexpr std::int64_t kStatedIrqLatencyNs = 100 * kNsPerUs;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The last part of a link's target: a driver's name.
std::string LinkName(const std::string& link)
{
    std::array<char, 4096> target{};
    ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::string text(target.data(), static_cast<std::size_t>(length));
    return text.substr(text.find_last_of('/') + 1);
}

template <std::size_t N> bool Among(const std::array<std::string_view, N>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsUart8250(const std::string& name)
{
    return Among(kUart8250Drivers, name) || name.starts_with("8250");
}

// usb/core/endpoint.c shows an interval as "<n>ms" or "<n>us".
std::int64_t IntervalNs(const std::string& shown)
{
    try {
        std::size_t digits = 0;
        long value = std::stol(shown, &digits);
        std::string unit = shown.substr(digits);
        if (unit == "ms") {
            return value * kNsPerMs;
        }
        if (unit == "us") {
            return value * kNsPerUs;
        }
    } catch (const std::exception&) {
    }
    return 0;
}

// The interval of the interface's interrupt-in endpoint: how often the host
// asks the adapter for its status.
std::int64_t InterruptInterval(const std::string& interfaceDir)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(interfaceDir.c_str()));
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        std::string name = entry->d_name;
        if (!name.starts_with("ep_")) {
            continue;
        }
        std::string endpoint = interfaceDir + "/" + name;
        if (SysfsFile::Attribute(endpoint + "/type") == "Interrupt" &&
            SysfsFile::Attribute(endpoint + "/direction") == "in") {
            return IntervalNs(SysfsFile::Attribute(endpoint + "/interval"));
        }
    }
    return 0;
}

std::string ParentOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

} // namespace

CtsView CtsView::Of(const std::string& sysRoot, const std::string& devicePath)
{
    CtsView view;
    struct stat status {};
    if (stat(devicePath.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return view;
    }
    std::string classDir =
        DeviceName::Resolved(sysRoot + "/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                             std::to_string(minor(status.st_rdev)));
    std::string deviceDir = DeviceName::Resolved(classDir + "/device");
    view.driver_ = LinkName(deviceDir + "/driver");
    const std::string& driver = view.driver_;
    if (driver.empty()) {
        return view;
    }
    view.known_ = true;
    if (Among(kBlindDrivers, driver)) {
        view.sight_ = PORT_SIGHT_NONE;
    } else if (Among(kCachedDrivers, driver)) {
        // pl2303_update_line_status / ch341_update_status: the status comes
        // with the interrupt endpoint's packets, and TIOCMGET gives that copy.
        view.sight_ = PORT_SIGHT_CACHED;
        view.refreshNs_ = InterruptInterval(ParentOf(deviceDir));
        view.known_ = view.refreshNs_ > 0;
    } else if (driver == "ftdi_sio" || driver == "cp210x") {
        // ftdi_get_modem_status and cp210x_tiocmget ask the device each time.
        view.asksDevice_ = true;
    } else if (SysfsFile::Exists(deviceDir + "/of_node/cts-gpios")) {
        // mctrl_gpio_irq_handle counts a change of the level it reads.
        view.counting_ = PORT_COUNTING_LEVEL;
    } else if (driver == "uart-pl011") {
        // pl011_modem_status: the XOR of the status read and the last one.
        view.counting_ = PORT_COUNTING_LEVEL;
    } else if (IsUart8250(driver)) {
        // Without an irq the port is polled (serial8250_timeout), at most one change per poll.
        std::string irq = SysfsFile::Attribute(classDir + "/irq");
        view.counting_ = irq == "0" ? PORT_COUNTING_POLLED : PORT_COUNTING_DELTA;
        view.known_ = !irq.empty();
    } else {
        view.known_ = false;
    }
    return view;
}

std::int64_t CtsView::ShortestPhaseNs() const
{
    if (provenHz_ > 0) {
        return provenNarrowestNs_;
    }
    if (!known_ || sight_ == PORT_SIGHT_NONE) {
        return 0;
    }
    // pl2303_update_line_status / ch341_update_status: the status a sample
    // gives comes with the interrupt endpoint's packet, one per interval; a
    // phase between two packets is never seen.
    if (sight_ == PORT_SIGHT_CACHED) {
        return refreshNs_;
    }
    // ftdi_get_modem_status / cp210x_tiocmget: the device reads the line at
    // some instant within the control transfer, so two samples' instants lie
    // up to two transfers apart.
    if (asksDevice_) {
        return 2 * refreshNs_;
    }
    if (counting_ == PORT_COUNTING_DELTA || counting_ == PORT_COUNTING_LEVEL) {
        return kStatedIrqLatencyNs;
    }
    // A polled UART is sampled afresh: the gate's own spacing is its limit.
    return 0;
}

port_cts_view CtsView::AsPortView() const
{
    port_cts_view out{};
    out.sight = sight_;
    out.counting = counting_;
    out.refresh_ns = refreshNs_;
    std::strncpy(out.driver, driver_.c_str(), sizeof out.driver - 1);
    out.shortest_phase_ns = ShortestPhaseNs();
    out.proven_hz = provenHz_;
    return out;
}

} // namespace libport::serial
