// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/common/PortConfig.h"

#include "language/UserLanguage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace libport::common {
namespace {

// The rates a Linux serial port can be set to without custom divisors; the
// simulated port accepts the same list so both libraries agree on what opens.
constexpr std::array<std::uint32_t, 30> kStandardBauds = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// Plain decimal digits only: from_chars alone would also take a sign or stop
// early at a non-digit and still report success.
template <typename Number> std::optional<Number> ParseDecimal(std::string_view text)
{
    // The nine-digit cap keeps every accepted text below 10^9, so a 32-bit unsigned never
    // overflows; leading zeros still pass here, so the baud field "09600" gives 9600.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    Number value{};
    // Even after the digit check, a failing conversion or one that stops early still refuses the
    // text rather than returning a partial value.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty text gives one empty field, "a,,b" gives three with an empty middle one, and a trailing
// comma adds an empty last field, so "COM1,9600,N,8,1," has six fields and Parse refuses it.
std::vector<std::string_view> SplitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        auto comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(comma + 1);
    }
}

// ASCII letters only, whatever the locale, so "com1" and "COM1" read the same everywhere.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<Parity> ParseParity(std::string_view text)
{
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (Upper(text.front())) {
    case 'N':
        return Parity::None;
    case 'E':
        return Parity::Even;
    case 'O':
        return Parity::Odd;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<unsigned> ParsePortName(std::string_view name)
{
    // At least four characters guarantees one character after "COM", so digits.front() below never
    // reads an empty view.
    if (name.size() < 4 || Upper(name[0]) != 'C' || Upper(name[1]) != 'O' || Upper(name[2]) != 'M') {
        return std::nullopt;
    }
    auto digits = name.substr(3);
    // "COM01" and "COM0" both stop here, so the accepted numbers are 1 to 255 in exactly one
    // spelling each.
    if (digits.front() == '0') {
        return std::nullopt;
    }
    auto number = ParseDecimal<unsigned>(digits);
    if (!number || *number > PortConfig::kMaxPortNumber) {
        return std::nullopt;
    }
    return number;
}

std::optional<PortConfig> PortConfig::Parse(std::string_view text)
{
    auto fields = SplitFields(text);
    if (fields.size() != 5) {
        return std::nullopt;
    }
    auto number = ParsePortName(fields[0]);
    auto baud = ParseDecimal<std::uint32_t>(fields[1]);
    auto parity = ParseParity(fields[2]);
    auto dataBits = ParseDecimal<unsigned>(fields[3]);
    auto stopBits = ParseDecimal<unsigned>(fields[4]);
    // Every field is parsed before any is checked, and one bad field is enough to refuse the whole
    // text.
    if (!number || !baud || !parity || !dataBits || !stopBits) {
        return std::nullopt;
    }
    if (std::find(kStandardBauds.begin(), kStandardBauds.end(), *baud) == kStandardBauds.end()) {
        return std::nullopt;
    }
    // Data and stop bits are checked on their own; no combination with parity is refused.
    if (*dataBits < 5 || *dataBits > 8 || (*stopBits != 1 && *stopBits != 2)) {
        return std::nullopt;
    }
    // For example "com3,115200,e,7,2" gives port 3, 115200 baud, even parity, 7 data bits and 2
    // stop bits.
    return PortConfig{*number, *baud, *parity, *dataBits, *stopBits};
}

std::string MalformedConfigReason(std::string_view text)
{
    return language::InUserLanguage(
        "Text „" + std::string(text) +
            "“ nepopisuje port; port se zadává jako „COM1,9600,N,8,1“ (port, rychlost, parita, "
            "datové bity, stop bity).",
        "The text “" + std::string(text) +
            "” names no port; a port is given as “COM1,9600,N,8,1” (port, baud rate, parity, "
            "data bits, stop bits).");
}

// Always upper case without leading zeros, so a config parsed from "com07"-like spellings cannot
// arise and "com7" gives "COM7".
std::string PortConfig::PortName() const
{
    return "COM" + std::to_string(portNumber);
}

} // namespace libport::common
