// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

    std::string host{kLoopback};
    /// 0: any free port, which the logger then names.
    std::uint16_t port = 0;

    /// "PORT", ":PORT", "HOST:PORT" or "[IPV6]:PORT"; nothing for any other
    /// text, or a port above 65535.
    static std::optional<ListenAddress> Parse(std::string_view text);
    /// As Parse reads it: IPv6 addresses in brackets.
    std::string Text() const;
};

} // namespace logger
