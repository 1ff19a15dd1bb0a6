// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/RunningSummary.h"

#include <algorithm>
#include <cmath>

namespace readings {

void RunningSummary::Add(std::int32_t value)
{
    ++count_;
    minimum_ = count_ == 1 ? value : std::min(minimum_, value);
    maximum_ = count_ == 1 ? value : std::max(maximum_, value);
    const double x = value;
    const double fromOldMean = x - mean_;
    mean_ += fromOldMean / static_cast<double>(count_);
    squares_ += fromOldMean * (x - mean_);
}

double RunningSummary::StandardDeviation() const noexcept
{
    if (count_ < 2) {
        return 0;
    }
    return std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

} // namespace readings
