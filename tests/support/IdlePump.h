// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace tests {

/// The event loop's stand-in for a gate run outside a window: nothing to
/// handle between samples; a wait sleeps.
struct IdlePump {
    void operator()() {}
    void Wait(std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace tests
