// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ClockSteps.h"

#include <algorithm>

namespace meter {

void ClockSteps::Clear() noexcept
{
    stepsOf_.fill(0);
    longestStep_ = 0;
}

void ClockSteps::Record(std::int64_t step) noexcept
{
    // A clock gone wild must not reach outside the table: no step of a gate
    // can prove more than the gate's length, which the table covers.
    const auto k = static_cast<port::ElapsedMs>(std::min<std::int64_t>(step, kLongestStepMs));
    ++stepsOf_[static_cast<std::size_t>(k)];
    longestStep_ = std::max(longestStep_, k);
}

std::int64_t ClockSteps::AwayMsLongerThanHalfPeriod(std::int32_t hz) const noexcept
{
    if (hz <= 0) {
        return 0;
    }
    std::int64_t away = 0;
    for (std::int64_t k = 2; k <= longestStep_; ++k) {
        const std::int64_t proven = k - 1;
        // proven ms > 500 ms / hz, in whole numbers.
        if (2 * proven * hz > 1000) {
            away += proven * stepsOf_[static_cast<std::size_t>(k)];
        }
    }
    return away;
}

} // namespace meter
