// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace libport::serial {

/// A name or line from outside (a variable, a mapping file) as a reason quotes
/// it: control characters, a NUL among them, do not reach the text, where they
/// would cut a C string or move a terminal's cursor, and a name of thousands
/// of characters is shortened in the middle, so a reason stays readable.
class ReasonQuote {
public:
    static constexpr std::size_t kMostBytes = 160;

    static std::string Of(std::string_view text, std::size_t mostBytes = kMostBytes);
};

} // namespace libport::serial
