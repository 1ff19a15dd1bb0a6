// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace tests {

/// Runs `gate` from inside a dispatch of a real timer, as Timer1 runs the
/// gate in the program (Qt treats timers that fall due inside a timer's
/// handler specially), and returns when it is over.
class GateRunner {
public:
    static void FromTimer(const std::function<void()>& gate);
};

} // namespace tests
