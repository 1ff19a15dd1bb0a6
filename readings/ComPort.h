// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace readings {

/// The two serial ports the meter measures on.
enum class ComPort { COM1, COM2 };

/// The port's name as the user knows it, in every text and file: "COM1".
constexpr std::string_view NameOf(ComPort port)
{
    return port == ComPort::COM1 ? "COM1" : "COM2";
}

} // namespace readings
