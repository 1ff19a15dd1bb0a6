// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/FrequencyGate.h"
#include "tests/support/FakePort.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tests {

/// One pass of a gate as the library answers it: the clock reading taken
/// before the sample, and the CTS level sampled after it.
struct Pass {
    port::ElapsedMs t;
    port::LineSample cts;
};

/// Scripts the next gate on the fake pass by pass: its n-th TIMEREAD reads
/// passes[n].t and the CTS that follows reads passes[n].cts; once the passes
/// run out the clock reads the end of the gate. The script throws at a clock
/// read before TIMEINIT, or a CTS without a clock reading just before it.
inline void ScriptPasses(FakePort& fake, std::vector<Pass> passes)
{
    auto script = std::make_shared<const std::vector<Pass>>(std::move(passes));
    const long timereadsBefore = fake.timereadCalls;
    const long ctsBefore = fake.ctsCalls;
    auto currentPass = [&fake, timereadsBefore] {
        return static_cast<std::size_t>(fake.timereadCalls - timereadsBefore - 1);
    };
    fake.clock = [script, currentPass, &fake] {
        if (std::find(fake.calls.begin(), fake.calls.end(), "TIMEINIT") == fake.calls.end()) {
            throw std::logic_error("clock read before TIMEINIT");
        }
        const std::size_t n = currentPass();
        return n < script->size() ? (*script)[n].t : meter::FrequencyGate::kGateMs;
    };
    fake.line = [script, currentPass, &fake, timereadsBefore, ctsBefore] {
        if (fake.ctsCalls - ctsBefore != fake.timereadCalls - timereadsBefore) {
            throw std::logic_error("CTS sampled without a clock reading just before it");
        }
        return script->at(currentPass()).cts;
    };
}

/// Passes one millisecond apart with the given CTS levels.
inline std::vector<Pass> Levels(const std::vector<port::LineSample>& levels)
{
    std::vector<Pass> passes;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        passes.push_back({static_cast<port::ElapsedMs>(i), levels[i]});
    }
    return passes;
}

} // namespace tests
