// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortLibrary.h"

#include <array>
#include <cstdint>

namespace meter {

/// The steps of the library's millisecond clock between one gate's
/// consecutive clock readings, kept where they prove that the thread was away.
///
/// The clock counts whole milliseconds, so a step of 1 ms between two
/// readings a few hundred nanoseconds apart is the normal tick; a step of
/// k ms proves only that at least k - 1 ms passed between the two readings.
/// Steps of 2 ms and more are therefore noted, each worth k - 1 ms.
class ClockSteps {
public:
    /// The longest step kept apart; a longer one counts as this long.
    static constexpr port::ElapsedMs kLongestStepMs = 1000;

    void Clear() noexcept;

    /// The hot path: one subtraction and one rarely taken branch per sample.
    void Note(port::ElapsedMs from, port::ElapsedMs to) noexcept
    {
        const std::int64_t step = std::int64_t{to} - from;
        if (step > 1) {
            Record(step);
        }
    }

    /// The longest step's proven time away, in ms (0 when none was longer than 1 ms).
    port::ElapsedMs LongestAwayMs() const noexcept { return longestStep_ > 1 ? longestStep_ - 1 : 0; }

    /// The time away proven by the steps whose proven time exceeds half a
    /// period of a signal at `hz`, in ms. A shorter absence cannot hide a whole
    /// phase of the signal, so it cannot have cost a count.
    std::int64_t AwayMsLongerThanHalfPeriod(std::int32_t hz) const noexcept;

private:
    void Record(std::int64_t step) noexcept;

    /// stepsOf_[k]: how many steps of k ms the gate made (k from 2).
    std::array<std::uint16_t, kLongestStepMs + 1> stepsOf_{};
    port::ElapsedMs longestStep_ = 0;
};

} // namespace meter
