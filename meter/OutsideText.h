// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace meter {

/// A text from outside the program (a `Port` library's reason or driver
/// name, a variable, an argument, a path) as the program echoes it to the
/// user: its control characters shown escaped ("\x1b"), so that none of them
/// retitles, clears or moves the user's terminal, and at most kMostBytes of
/// it (of each of its first kMostLines lines, where it keeps them), cut in
/// the middle at a character's edge, so that no echo fills a
/// pipe that nobody reads or buries what it is about.
class OutsideText {
public:
    static constexpr std::size_t kMostBytes = 1024;
    /// Of a text that keeps its lines, at most this many are shown.
    static constexpr std::size_t kMostLines = 32;

    enum class Lines {
        Kept,    ///< a line break stays one, each line bounded (a library's reasons)
        Escaped, ///< a line break is shown as "\n" (a name, a path)
    };

    /// `mostBytes` bounds the whole text, or each line where lines are kept.
    static std::string Of(std::string_view text, Lines lines = Lines::Escaped,
                          std::size_t mostBytes = kMostBytes);
};

} // namespace meter
