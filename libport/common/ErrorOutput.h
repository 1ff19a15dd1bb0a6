// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace libport::common {

/// The libraries' reports on the program's standard error. A report is one
/// write, so that its line stays whole next to the program's own output, and
/// it never ends the program: on a pipe or socket whose reader has gone the
/// report is lost, and no SIGPIPE is left behind. A report is bounded (its
/// first 2 KiB) and its control characters other than line breaks are
/// shown escaped: a variable's value echoed in it reaches no terminal raw.
class ErrorOutput {
public:
    static void Write(std::string_view text) noexcept;
};

} // namespace libport::common
