// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/OutsideText.h"

#include <cstdio>

namespace meter {
namespace {

constexpr std::string_view kLeftOut = " … ";

bool ContinuesCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// Where to cut near `at` without splitting a UTF-8 character.
std::size_t CharacterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && ContinuesCharacter(text[at])) {
        --at;
    }
    return at;
}

/// A control byte as "\x1b", or a C1 control character as "\u009b".
std::string Escape(unsigned code, bool character)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, character ? "\\u%04x" : "\\x%02x", code);
    return escaped;
}

std::string Escaped(std::string_view text, OutsideText::Lines lines)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n' && lines == OutsideText::Lines::Kept) {
            shown += '\n';
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            shown += Escape(byte, false);
        } else if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            // A C1 control (U+0080..U+009F): some terminals take U+009B for CSI.
            shown += Escape(static_cast<unsigned char>(text[++at]), true);
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

/// One piece of text (a line, or the whole) within `mostBytes`.
std::string Bounded(std::string_view text, OutsideText::Lines lines, std::size_t mostBytes)
{
    if (text.size() <= mostBytes) {
        return Escaped(text, lines);
    }
    // Both ends tell a long text apart: where it begins and how it ends.
    const std::size_t half = mostBytes / 2;
    const std::size_t headEnd = CharacterStart(text, half);
    const std::size_t tailStart = CharacterStart(text, text.size() - half);
    return Escaped(text.substr(0, headEnd), lines) + std::string(kLeftOut) +
           Escaped(text.substr(tailStart), lines);
}

} // namespace

std::string OutsideText::Of(std::string_view text, Lines lines, std::size_t mostBytes)
{
    if (lines == Lines::Escaped) {
        return Bounded(text, lines, mostBytes);
    }
    std::string shown;
    for (std::size_t count = 0; !text.empty(); ++count) {
        if (count == kMostLines) {
            shown += "…";
            break;
        }
        const std::size_t end = text.find('\n');
        shown += Bounded(text.substr(0, end), lines, mostBytes);
        if (end == std::string_view::npos) {
            break;
        }
        shown += '\n';
        text.remove_prefix(end + 1);
    }
    return shown;
}

} // namespace meter
