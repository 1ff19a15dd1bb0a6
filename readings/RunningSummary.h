// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace readings {

/// Count, extremes, mean and standard deviation of a stream of readings,
/// kept in constant space, with the most decimals any of them was given
/// with. The mean and the spread are updated by Welford's method: summing
/// squares instead would cancel away every digit of the spread of a
/// megahertz signal long before a day of readings is in.
class RunningSummary {
public:
    /// Takes a value known to `decimals` places: 0 for a whole count.
    void Add(double value, int decimals = 0);

    std::uint64_t Count() const noexcept { return count_; }
    /// The least and greatest value; 0 while there is none.
    double Minimum() const noexcept { return minimum_; }
    double Maximum() const noexcept { return maximum_; }
    /// 0 while there is no value.
    double Mean() const noexcept { return mean_; }
    /// The sample standard deviation (divided by n - 1); 0 with fewer than
    /// two values, where there is no spread to estimate.
    double StandardDeviation() const noexcept;
    /// The most decimals of any value taken: 0 while every one was a whole
    /// count, so that whole counts are shown whole.
    int Decimals() const noexcept { return decimals_; }

private:
    std::uint64_t count_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    double mean_ = 0;
    /// Sum of the squared distances from the running mean.
    double squares_ = 0;
    int decimals_ = 0;
};

} // namespace readings
