// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace libport::common {

enum class Parity : std::uint8_t { None, Even, Odd };

/// The settings named by an OPENCOM text "COMn,baud,parity,databits,stopbits".
class PortConfig {
public:
    static constexpr unsigned kMaxPortNumber = 255;

    /// The settings of a well-formed text; nothing for anything else.
    static std::optional<PortConfig> Parse(std::string_view text);

    /// The port's name as the user knows it, e.g. "COM1".
    std::string PortName() const;

    unsigned portNumber = 1;
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
    unsigned dataBits = 8;
    unsigned stopBits = 1;

    friend bool operator==(const PortConfig&, const PortConfig&) = default;
};

/// Why a text that PortConfig::Parse refuses opens nothing, for OPENERROR.
std::string MalformedConfigReason(std::string_view text);

/// The number n of a port name "COMn" (any letter case), or nothing.
std::optional<unsigned> ParsePortName(std::string_view name);

} // namespace libport::common
