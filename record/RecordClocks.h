// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace record {

/// The clocks the record's writer reads: the wall clock (which may jump) and
/// the steady one (which does not). Tests hand in their own.
struct RecordClocks {
    std::function<std::chrono::system_clock::time_point()> wall = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
};

} // namespace record
