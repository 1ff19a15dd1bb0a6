// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace libport::serial {

/// One entry below /sys, as the kernel shows a device's attributes: read
/// without privileges, and read afresh at every call.
class SysfsFile {
public:
    /// True when the entry is there (a link counts, whether or not it leads
    /// anywhere).
    static bool Exists(const std::string& path);

    /// The attribute's first line, without blanks at either end; empty when
    /// it cannot be read.
    static std::string Attribute(const std::string& path);
};

} // namespace libport::serial
