// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/FrequencyGate.h"
#include "tests/support/FakePort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tests {

/// One pass of a gate as the library answers it: the clock reading taken
/// before the sample, the CTS level sampled after it, and what the fine
/// clock reads in between (none: the library has no fine clock).
struct Pass {
    binding::ElapsedMs t;
    binding::LineSample cts;
    binding::ElapsedNs ns = binding::kNoFineClock;
};

/// Scripts the next gate on the fake pass by pass: its n-th TIMEREAD reads
/// passes[n].t, the fine clock read after it passes[n].ns and the CTS that
/// follows passes[n].cts; once the passes run out the clocks read the end of
/// the gate (the fine one only if it read anything before). The script
/// throws at a clock read before TIMEINIT, or a CTS without a clock reading
/// just before it.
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
    fake.fineClock = [script, currentPass] {
        const std::size_t n = currentPass();
        const bool fine = !script->empty() && script->front().ns != binding::kNoFineClock;
        return n < script->size() ? (*script)[n].ns : fine ? meter::Absences::kGateNs : binding::kNoFineClock;
    };
    fake.line = [script, currentPass, &fake, timereadsBefore, ctsBefore] {
        if (fake.ctsCalls - ctsBefore != fake.timereadCalls - timereadsBefore) {
            throw std::logic_error("CTS sampled without a clock reading just before it");
        }
        return script->at(currentPass()).cts;
    };
}

/// Passes one millisecond apart with the given CTS levels.
inline std::vector<Pass> Levels(const std::vector<binding::LineSample>& levels)
{
    std::vector<Pass> passes;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        passes.push_back({static_cast<binding::ElapsedMs>(i), levels[i]});
    }
    return passes;
}

/// The gate's thread away from `atMs` into the gate for `forMs`. A gate's
/// stalls are listed in order of time.
struct Stall {
    double atMs;
    double forMs;
};

/// A gate as a thread takes it: `perMs` samples a millisecond of a square wave
/// of `hz` (high in the first half of each period; 0: a steady low line),
/// none while a stall lasts. Each sample reads the clock's millisecond it
/// falls in, and the fine clock its nanosecond. `rises` is what a perfect
/// gate would count: the wave's rises between the first sample and the last.
struct SampledGate {
    std::vector<Pass> passes;
    std::int32_t rises = 0;
};

/// The same passes from a library without a fine clock.
inline std::vector<Pass> WithoutFineClock(std::vector<Pass> passes)
{
    for (Pass& pass : passes) {
        pass.ns = binding::kNoFineClock;
    }
    return passes;
}

inline SampledGate SampledSquareWave(double hz, double perMs, const std::vector<Stall>& stalls)
{
    // Not a simple fraction, so that no sample falls exactly on an edge.
    constexpr double kPhase = 0.123;
    const auto cycles = [hz](double ms) { return hz * ms / 1000 + kPhase; };
    SampledGate gate;
    double first = 0;
    double last = 0;
    // Samples on a grid of 1/perMs ms, so that a stall's end falls on it.
    const double samplesInGate = meter::FrequencyGate::kGateMs * perMs;
    auto stall = stalls.begin(); // in order of time, none within another
    for (long n = 0; static_cast<double>(n) < samplesInGate; ++n) {
        double ms = static_cast<double>(n) / perMs;
        for (; stall != stalls.end() && ms >= stall->atMs; ++stall) {
            if (ms < stall->atMs + stall->forMs) {
                n = std::lround(std::ceil((stall->atMs + stall->forMs) * perMs - 1e-6));
                ms = static_cast<double>(n) / perMs;
            }
        }
        if (ms >= meter::FrequencyGate::kGateMs) {
            break;
        }
        const double phase = cycles(ms) - std::floor(cycles(ms));
        gate.passes.push_back({static_cast<binding::ElapsedMs>(ms),
                               static_cast<binding::LineSample>(hz > 0 && phase < 0.5),
                               std::llround(ms * 1e6)});
        first = gate.passes.size() == 1 ? ms : first;
        last = ms;
    }
    gate.rises = static_cast<std::int32_t>(std::floor(cycles(last)) - std::floor(cycles(first)));
    return gate;
}

/// A port whose CTS shows a wave of `hz` (high for `duty` of each period,
/// `phase` periods in at time 0) as its driver's status, refreshed every
/// refreshNs (0: each sample sees the line itself), on a clock in ns that
/// the gate's own calls move on: each CTS costs callNs, each nap what it
/// was asked plus napLateNs. Where tellsChanges is set, CTSWAIT sleeps until
/// the status differs from the level given, waking wakeNs after the change.
class WatchedPort : public FakePort {
public:
    double hz = 0;
    double duty = 0.5;
    double phase = 0.123;
    std::int64_t refreshNs = 1'000'000;
    std::int64_t nowNs = 0;
    std::int64_t callNs = 2'000;
    std::int64_t napLateNs = 0;
    std::int64_t wakeNs = 20'000;
    bool tellsChanges = false;
    long naps = 0;

    WatchedPort()
    {
        clock = [this] { return static_cast<binding::ElapsedMs>(nowNs / 1'000'000); };
        fineClock = [this] { return nowNs; };
        line = [this] {
            nowNs += callNs;
            return StatusAt(nowNs);
        };
        wait = [this](binding::LineSample level, binding::WaitUs timeoutUs) {
            return Wait(level, timeoutUs);
        };
    }

    /// What the gate sleeps with.
    meter::FrequencyGate::Nap Nap()
    {
        return [this](binding::ElapsedNs ns) {
            nowNs += ns + napLateNs;
            ++naps;
        };
    }

    binding::LineSample StatusAt(std::int64_t ns) const
    {
        const std::int64_t shown = refreshNs > 0 ? ns / refreshNs * refreshNs : ns;
        const double cycles = hz * static_cast<double>(shown) / 1e9 + phase;
        return static_cast<binding::LineSample>(hz > 0 && cycles - std::floor(cycles) < duty ? 1 : 0);
    }

    void TIMEINIT() override
    {
        FakePort::TIMEINIT();
        nowNs = 0;
    }

private:
    binding::WaitAnswer Wait(binding::LineSample level, binding::WaitUs timeoutUs)
    {
        if (!tellsChanges) {
            return -1;
        }
        if (StatusAt(nowNs) != level) {
            return 1;
        }
        // The status changes at most once a refresh, or as the line does.
        const std::int64_t step = refreshNs > 0 ? refreshNs : 1'000;
        const std::int64_t until = nowNs + std::int64_t{timeoutUs} * 1'000;
        for (std::int64_t at = (nowNs / step + 1) * step; at <= until; at += step) {
            if (StatusAt(at) != level) {
                nowNs = at + wakeNs;
                return 1;
            }
        }
        nowNs = until;
        return 0;
    }
};

} // namespace tests
