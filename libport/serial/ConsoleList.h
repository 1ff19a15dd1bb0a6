// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace libport::serial {

/// The kernel's active consoles: the devices it writes its messages to, and
/// where a login may run, which the meter leaves alone unless told
/// otherwise. The kernel lists them twice: <proc>/consoles (a name, flags
/// and the device's major:minor a line) and <sys>/class/tty/console/active
/// (names). Both are read; nothing here opens a device.
class ConsoleList {
public:
    /// The lists as they are now; a list that cannot be read names nothing.
    static ConsoleList Read(const std::string& procRoot, const std::string& sysRoot);

    /// True when the device at path is a console, however it is named:
    /// links are followed (/dev/serial0, /dev/serial/by-id/...) and the
    /// device itself compared, by its number.
    bool Holds(const std::string& devicePath) const;

    /// True when the tty of this kernel name (ttyS0) is a console.
    bool Names(const std::string& ttyName) const { return names_.count(ttyName) != 0; }

private:
    void AddNamed(const std::string& name, const std::string& sysRoot);

    std::set<std::string> names_;
    std::set<dev_t> devices_;
};

} // namespace libport::serial
