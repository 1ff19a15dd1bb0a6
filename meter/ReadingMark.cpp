// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingMark.h"

#include "libport/UserLanguage.h"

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
    const std::string away = std::to_string(awayMs);
    const std::string longest = std::to_string(steps.LongestAwayMs());
    return {true, libport::inUserLanguage("Měření bylo přerušeno celkem nejméně na " + away +
                                              " ms (nejdelší přerušení " + longest +
                                              " ms). Údaj proto může být nižší než skutečná frekvence.",
                                          "The measurement was interrupted for at least " + away +
                                              " ms in all (the longest interruption " + longest +
                                              " ms), so the reading may be lower than the true frequency.")};
}

} // namespace meter
