// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/FakePort.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tests {

/// One opening of a port as CTSCOUNT reports it: a 50 % square wave of hz
/// (0: a steady low line), low at time 0 plus phaseNs and changing every half
/// period, whose counter read firstChanges at time 0.
struct CountedLine {
    port::CountAnswer answer = port::kPortCounts;
    std::uint32_t opening = 1;
    double hz = 0;
    std::uint32_t firstChanges = 0;
    std::int64_t phaseNs = 0;
    /// From this instant on the counter lacks one change that it merged with
    /// another (negative: never). The level stays true.
    std::int64_t mergedFromNs = -1;

    /// Half periods begun since time 0 at t ns.
    std::uint64_t HalfPeriodsAt(std::int64_t ns) const
    {
        const long double at = static_cast<long double>(ns + phaseNs) * 2 * hz / 1e9L;
        const long double before = static_cast<long double>(phaseNs) * 2 * hz / 1e9L;
        return static_cast<std::uint64_t>(std::floor(at) - std::floor(before));
    }

    port::CtsCount CountAt(std::int64_t ns) const
    {
        const std::uint64_t halves = HalfPeriodsAt(ns);
        const std::uint32_t merged = mergedFromNs >= 0 && ns >= mergedFromNs ? 1 : 0;
        return {opening, static_cast<std::uint32_t>(firstChanges + halves - merged),
                static_cast<std::int16_t>(halves % 2), ns};
    }
};

/// A FakePort with a clock in ns since TIMEINIT, whose open port answers
/// CTSCOUNT as `line` says; each CTSCOUNT costs callNs of that clock.
class CountingPort : public FakePort {
public:
    CountedLine line;
    std::int64_t nowNs = 0;
    std::int64_t callNs = 0;

    CountingPort()
    {
        clock = [this] { return static_cast<port::ElapsedMs>(nowNs / 1'000'000); };
        count = [this](port::CtsCount& reading) {
            reading = line.CountAt(nowNs);
            nowNs += callNs;
            return line.answer;
        };
    }

    void TIMEINIT() override
    {
        FakePort::TIMEINIT();
        nowNs = 0;
    }
};

/// A pump whose Wait(ms) moves the port's clock on by ms, plus lateNs where
/// the thread came back late, then runs atWake(n) for the n-th wake (from
/// 1): what the window's event loop handled in that wait.
struct WaitingPump {
    CountingPort& port;
    /// How late every wake is; and how late the one that ends the gate is.
    std::int64_t lateNs;
    std::int64_t lateAtEndNs;
    std::function<void(int wake)> atWake = [](int) {};
    std::vector<std::int32_t> waits{};
    int pumps = 0;

    explicit WaitingPump(CountingPort& counting, std::int64_t late = 0, std::int64_t lateAtEnd = 0)
        : port(counting), lateNs(late), lateAtEndNs(lateAtEnd)
    {
    }

    void operator()() { ++pumps; }

    void Wait(std::int32_t ms)
    {
        waits.push_back(ms);
        port.nowNs += std::int64_t{ms} * 1'000'000 + lateNs;
        if (port.nowNs >= 1'000'000'000) {
            port.nowNs += lateAtEndNs;
        }
        atWake(static_cast<int>(waits.size()));
    }
};

} // namespace tests
