// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/ListenAddress.h"

#include <charconv>

namespace logger {
namespace {

std::optional<std::uint16_t> PortNumber(std::string_view text)
{
    std::uint16_t port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return port;
}

} // namespace

std::optional<ListenAddress> ListenAddress::Parse(std::string_view text)
{
    std::string_view host;
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // An IPv6 address must be bracketed, or its last group would be read
        // as the port.
        if (host.find_first_of(":[]") != std::string_view::npos) {
            return std::nullopt;
        }
    }
    const std::optional<std::uint16_t> number = PortNumber(port);
    if (!number) {
        return std::nullopt;
    }
    ListenAddress address;
    if (!host.empty()) {
        address.host = std::string(host);
    }
    address.port = *number;
    return address;
}

std::string ListenAddress::Text() const
{
    const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shownHost + ":" + std::to_string(port);
}

} // namespace logger
