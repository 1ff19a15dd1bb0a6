// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/ShownText.h"

namespace libport::serial {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kLeftOut = " … ";

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool continuesCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where to cut near `at` without splitting a UTF-8 character.
std::size_t characterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && continuesCharacter(text[at]))
        --at;
    return at;
}

std::string withoutControls(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (isControl(c))
            shown += kReplacement;
        else
            shown += c;
    }
    return shown;
}

} // namespace

std::string ShownText::of(std::string_view text, std::size_t mostBytes)
{
    if (text.size() <= mostBytes)
        return withoutControls(text);
    // Both ends tell a long path apart: where it lies and what it is called.
    const std::size_t half = mostBytes / 2;
    const std::size_t headEnd = characterStart(text, half);
    const std::size_t tailStart = characterStart(text, text.size() - half);
    return withoutControls(text.substr(0, headEnd)) + std::string(kLeftOut) +
           withoutControls(text.substr(tailStart));
}

} // namespace libport::serial
