// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/RunningSummary.h"

#include <algorithm>
#include <cmath>

namespace readings {

void RunningSummary::Add(double value, int decimals)
{
    ++count_;
    // The first value sets both extremes itself; otherwise the starting 0 would stay the minimum
    // of every positive stream.
    minimum_ = count_ == 1 ? value : std::min(minimum_, value);
    maximum_ = count_ == 1 ? value : std::max(maximum_, value);
    decimals_ = std::max(decimals_, decimals);
    // Welford's step: 10 then 12 gives mean 10 with squares 0, then a step of 2, mean 11, squares
    // 2 × 1 = 2, and a deviation of √(2/1) ≈ 1.41.
    const double fromOldMean = value - mean_;
    mean_ += fromOldMean / static_cast<double>(count_);
    squares_ += fromOldMean * (value - mean_);
}

double RunningSummary::StandardDeviation() const noexcept
{
    if (count_ < 2) {
        return 0;
    }
    return std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

} // namespace readings
