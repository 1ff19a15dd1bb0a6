// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/ReasonQuote.h"

namespace libport::serial {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kLeftOut = " … ";

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool ContinuesCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where to cut near `at` without splitting a UTF-8 character.
std::size_t CharacterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && ContinuesCharacter(text[at])) {
        --at;
    }
    return at;
}

std::string WithoutControls(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (IsControl(c)) {
            shown += kReplacement;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

std::string ReasonQuote::Of(std::string_view text, std::size_t mostBytes)
{
    if (text.size() <= mostBytes) {
        return WithoutControls(text);
    }
    // Both ends tell a long path apart: where it lies and what it is called.
    const std::size_t half = mostBytes / 2;
    const std::size_t headEnd = CharacterStart(text, half);
    const std::size_t tailStart = CharacterStart(text, text.size() - half);
    return WithoutControls(text.substr(0, headEnd)) + std::string(kLeftOut) +
           WithoutControls(text.substr(tailStart));
}

} // namespace libport::serial
