// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace libport::serial {

/// The serial ports this machine has, found in sysfs without opening any
/// device (libserialport's sp_list_ports opens every one to probe it, the
/// machine's console too). A tty counts when it has a device behind it
/// (/sys/class/tty/<name>/device) and, for the 8250 family, a UART there
/// (its `type` attribute is not 0).
class PortInventory {
public:
    struct Port {
        std::string device;      ///< /dev/ttyUSB0
        std::string description; ///< the USB adapter's maker and product, when it is one
        std::string stableName;  ///< its /dev/serial/by-id name, when udev gave one
    };

    /// The shipped library looks in /sys and /dev; tests hand in a tree of their own.
    explicit PortInventory(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    /// The ports present, ordered by device name.
    std::vector<Port> List() const;

    /// True when the device at path (links followed) is a tty behind a USB
    /// device: found by its number in <sys>/dev/char, as a device's name
    /// need not be the kernel's.
    bool OnUsb(const std::string& devicePath) const;

    const std::string& SysRoot() const { return sysRoot_; }

private:
    std::string UsbDeviceOf(const std::string& deviceDir) const;
    std::string UsbDescription(const std::string& deviceDir) const;
    std::string StableNameOf(const std::string& name) const;

    std::string sysRoot_;
    std::string devRoot_;
};

} // namespace libport::serial
