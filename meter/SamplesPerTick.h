// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/Absences.h"

#include <array>
#include <cstdint>

namespace meter {

/// How many of one gate's samples fell in each tick of the library's
/// millisecond clock, and from that, where the gate's thread was away.
///
/// A tick in which the thread ran throughout holds as many passes as the
/// busiest tick of the gate; one that holds fewer lost the difference to
/// absences, however short: a stall of a few microseconds shows here although
/// the clock cannot show it. A tick without a sample lies inside an absence
/// that began in the last tick before it and ended in the first after it.
/// An absence that recurs alike in every tick leaves no tick busier than
/// the rest, so it shows nowhere.
class SamplesPerTick {
public:
    /// The ticks of one gate.
    static constexpr binding::ElapsedMs kTicks = 1000;

    void Clear() noexcept;

    /// The hot path: `now` is the clock read for sample number `sample`
    /// (counted from 0), `last` the one read for the sample before. One
    /// compare and one rarely taken branch per sample.
    void Note(binding::ElapsedMs last, binding::ElapsedMs now, std::uint32_t sample) noexcept
    {
        if (now != last) [[unlikely]] {
            Enter(last, now, sample);
        }
    }

    /// The gate's samples and absences. Absences inside a tick are counted
    /// as one absence per tick: their sum is known, not how it divides.
    Absences AbsencesOfGate() const;

private:
    void Enter(binding::ElapsedMs last, binding::ElapsedMs now, std::uint32_t sample) noexcept;
    /// Samples in tick `tick`.
    std::int64_t PassesIn(binding::ElapsedMs tick) const noexcept;

    /// firstSample_[t]: how many samples came before tick t began; the last
    /// entry, the end of the gate, holds all of them.
    std::array<std::uint32_t, kTicks + 1> firstSample_{};
};

} // namespace meter
