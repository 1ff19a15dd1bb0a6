// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

/// Where the metrics are served: a host (an address or a name) and a TCP
/// port. Without a host the loopback address: what the logger exposes beyond
/// the machine is the user's choice, never a default.
struct ListenAddress {
    static constexpr std::string_view kLoopback = "127.0.0.1";

    /// The port of COMn's logger where the address names none: 9720 + n, so
    /// that a logger on each port (a service instance each) has its own.
    static constexpr std::uint16_t kPortBeforeCom1 = 9720;

    std::string host{kLoopback};
    /// 0: any free port, which the logger then names.
    std::uint16_t port = 0;
    /// No port was named: the one of the COM port measured (ForCom).
    bool portOfCom = false;

    /// "PORT", ":PORT", "HOST:PORT" or "[IPV6]:PORT"; "HOST" or "[IPV6]"
    /// alone for the port of the COM port measured; nothing for any other
    /// text, or a port above 65535.
    static std::optional<ListenAddress> Parse(std::string_view text);
    /// This address for a logger on `com`: its own port where none was named.
    ListenAddress ForCom(readings::ComPort com) const;
    /// As Parse reads it: IPv6 addresses in brackets.
    std::string Text() const;
};

} // namespace logger
