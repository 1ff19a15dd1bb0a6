// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingMark.h"

namespace meter {

ReadingMark ReadingMark::For(std::int32_t count, const ClockSteps& steps)
{
    if (count <= 0) {
        return {};
    }
    const std::int64_t awayMs = steps.AwayMsLongerThanHalfPeriod(count);
    // away × rate > 1 count, with the time in ms.
    if (awayMs * count <= 1000) {
        return {};
    }
    return {true, "Měření bylo přerušeno celkem nejméně na " + std::to_string(awayMs) +
                      " ms (nejdelší přerušení " + std::to_string(steps.LongestAwayMs()) +
                      " ms). Údaj proto může být nižší než skutečná frekvence."};
}

} // namespace meter
