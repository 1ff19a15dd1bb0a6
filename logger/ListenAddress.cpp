// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/ListenAddress.h"

#include <charconv>

namespace logger {
namespace {

std::optional<std::uint16_t> PortNumber(std::string_view text)
{
    std::uint16_t port = 0;
    const char* end = text.data() + text.size();
    // Reading into a 16-bit value makes from_chars report result_out_of_range for "70000", so a
    // port above 65535 is refused. "80x" stops at the 'x' rather than at the end, and a leading
    // sign or space stops at the start, so both are refused as well.
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return port;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// "HOST" or "[IPV6]" without a port: a host name or an address, never a
/// number (a port) nor anything that starts like an option.
std::optional<std::string_view> HostAlone(std::string_view text)
{
    // "[::1]" yields "::1". A size above two keeps "[]" from giving an empty host. What lies
    // inside the brackets is taken as it is.
    if (text.size() > 2 && text.starts_with('[') && text.ends_with(']')) {
        return text.substr(1, text.size() - 2);
    }
    constexpr std::string_view kHostLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
    // All digits, such as "8080", is a port and goes on to the port parsing in Parse. A colon is
    // not among the host letters, so "host:80" also falls through to the HOST:PORT reading.
    if (text.empty() || text.starts_with('-') || AllDigits(text) ||
        text.find_first_not_of(kHostLetters) != std::string_view::npos) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<ListenAddress> ListenAddress::Parse(std::string_view text)
{
    // A host alone leaves port at 0 and sets portOfCom, so ForCom later chooses the port from the
    // COM port measured.
    if (const std::optional<std::string_view> host = HostAlone(text)) {
        ListenAddress address;
        address.host = std::string(*host);
        address.portOfCom = true;
        return address;
    }
    std::string_view host;
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        // With no "]:" ("[::1]80") the text is refused. With close at 1, the brackets are empty
        // ("[]:80") and the text is refused too.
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
    // An empty host, from "PORT" or ":PORT", keeps the loopback default.
    if (!host.empty()) {
        address.host = std::string(host);
    }
    address.port = *number;
    return address;
}

ListenAddress ListenAddress::ForCom(readings::ComPort com) const
{
    ListenAddress address = *this;
    if (portOfCom) {
        // COM1 gives 9721 and any other port gives 9722.
        address.port = kPortBeforeCom1 + (com == readings::ComPort::COM1 ? 1 : 2);
        address.portOfCom = false;
    }
    return address;
}

std::string ListenAddress::Text() const
{
    // A host with a colon is bracketed, so "::1" on 9721 shows as "[::1]:9721", which Parse reads
    // back to the same address.
    const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shownHost + ":" + std::to_string(port);
}

} // namespace logger
