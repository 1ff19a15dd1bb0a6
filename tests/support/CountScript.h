// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/FakePort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tests {

/// One opening of a port as CTSCOUNT reports it: a square wave of hz (0: a
/// steady low line), high for `duty` of each period, which at time 0 stands
/// phaseNs into a period that begins low; its counter read firstChanges at
/// time 0.
struct CountedLine {
    binding::CountAnswer answer = binding::kPortCounts;
    std::uint32_t opening = 1;
    double hz = 0;
    std::uint32_t firstChanges = 0;
    std::int64_t phaseNs = 0;
    double duty = 0.5;
    /// From this instant on the counter lacks one change that it merged with
    /// another (negative: never). The level stays true.
    std::int64_t mergedFromNs = -1;
    /// More merges: from each instant on, that many more changes lacking.
    std::vector<std::pair<std::int64_t, std::uint32_t>> losses{};
    /// From this instant on the counter stands still (negative: never); the
    /// level stays true.
    std::int64_t stopsAtNs = -1;
    /// The counter follows the line this late, the level at once.
    std::int64_t countLagNs = 0;
    /// From this instant on the signal stops, the line staying as it stood
    /// (negative: never).
    std::int64_t endsAtNs = -1;

    /// Changes of the wave since the start of time until `ns` into the
    /// opening's clock, and its level then.
    std::uint64_t ChangesUntil(std::int64_t ns) const
    {
        if (hz <= 0) {
            return 0;
        }
        if (endsAtNs >= 0) {
            ns = std::min(ns, endsAtNs);
        }
        const long double periods = static_cast<long double>(ns + phaseNs) * hz / 1e9L;
        const long double whole = std::floor(periods);
        const bool high = periods - whole >= 1 - static_cast<long double>(duty);
        return 2 * static_cast<std::uint64_t>(whole) + (high ? 1 : 0);
    }
    std::int16_t LevelAt(std::int64_t ns) const { return static_cast<std::int16_t>(ChangesUntil(ns) % 2); }

    /// Half periods begun since time 0 at t ns (the changes of a 50 % wave).
    std::uint64_t HalfPeriodsAt(std::int64_t ns) const { return ChangesUntil(ns) - ChangesUntil(0); }

    binding::CtsCount CountAt(std::int64_t ns) const
    {
        std::int64_t countedNs = ns - countLagNs;
        if (stopsAtNs >= 0) {
            countedNs = std::min(countedNs, stopsAtNs);
        }
        std::uint64_t lost = mergedFromNs >= 0 && countedNs >= mergedFromNs ? 1 : 0;
        for (const auto& [fromNs, changes] : losses) {
            lost += countedNs >= fromNs ? changes : 0;
        }
        const std::uint64_t changes =
            ChangesUntil(std::max<std::int64_t>(countedNs, 0)) - ChangesUntil(0) - lost;
        return {opening, static_cast<std::uint32_t>(firstChanges + changes), LevelAt(ns), ns};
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
        clock = [this] { return static_cast<binding::ElapsedMs>(nowNs / 1'000'000); };
        count = [this](binding::CtsCount& reading) {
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
