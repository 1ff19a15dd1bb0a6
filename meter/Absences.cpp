// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/Absences.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace meter {
namespace {

constexpr double kNsPerSecond = 1e9;
/// The chance of a rise in a gap at one end of the gate from which on it
/// is held to have cost one.
constexpr double kEndChance = 0.01;

/// Whether a gap of `gapNs` between two samples can hold a whole phase of `hz`.
bool HoldsAPhase(double gapNs, double hz)
{
    return gapNs * hz > kNsPerSecond / 2;
}

/// a + b, at most INT64_MAX: sums of absences a lying clock gave stay sums.
std::int64_t SaturatingSum(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

} // namespace

void Absences::SetSampling(std::int64_t samples, double passNs) noexcept
{
    samples_ = samples;
    passNs_ = passNs;
}

void Absences::Add(std::int64_t ns) noexcept
{
    static_assert(BucketOf(kLongestNs) == kBuckets - 1, "the longest absence has the last bucket");
    if (ns <= 0) {
        return;
    }
    ns = std::min(ns, kLongestNs);
    const std::size_t bucket = BucketOf(ns);
    ++counts_[bucket];
    sumsNs_[bucket] = SaturatingSum(sumsNs_[bucket], ns);
    longestsNs_[bucket] = std::max(longestsNs_[bucket], ns);
    Count(ns);
}

void Absences::AddAtStart(std::int64_t ns) noexcept
{
    if (ns > 0) {
        ns = std::min(ns, kLongestNs);
        endsNs_[0] = SaturatingSum(endsNs_[0], ns);
        Count(ns);
    }
}

void Absences::AddAtEnd(std::int64_t ns) noexcept
{
    if (ns > 0) {
        ns = std::min(ns, kLongestNs);
        endsNs_[1] = SaturatingSum(endsNs_[1], ns);
        Count(ns);
    }
}

void Absences::Count(std::int64_t ns) noexcept
{
    totalNs_ = SaturatingSum(totalNs_, ns);
    longestNs_ = std::max(longestNs_, ns);
}

double Absences::LossAtEnd(std::int64_t ns, double hz) noexcept
{
    const double rises = static_cast<double>(ns) * hz / kNsPerSecond;
    return rises > kEndChance ? std::ceil(rises) : 0;
}

bool Absences::MayCost(std::size_t bucket, double hz) const noexcept
{
    return HoldsAPhase(static_cast<double>(EndOf(bucket)) + passNs_, hz);
}

bool Absences::TooSparseFor(double hz) const noexcept
{
    // A count never exceeds half its samples, so a rate the gate measured
    // always leaves a phase at least one pass. Passes are not all alike, and
    // a phase of one pass is missed by the first that is longer: a phase
    // must last two to be sure of a sample.
    return HoldsAPhase(2 * passNs_, hz);
}

double Absences::LossBound(double hz) const noexcept
{
    if (hz <= 0) {
        return 0;
    }
    const double perNs = hz / kNsPerSecond;
    // Each gap that can hold a phase loses at most ceil(g f - 1/2) <= g f + 1/2.
    double loss = 0;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        if (counts_[bucket] != 0 && MayCost(bucket, hz)) {
            const double gaps = counts_[bucket];
            loss += (static_cast<double>(sumsNs_[bucket]) + gaps * passNs_) * perNs + gaps / 2;
        }
    }
    if (HoldsAPhase(passNs_, hz)) {
        loss += static_cast<double>(samples_) * (passNs_ * perNs + 0.5);
    }
    for (const std::int64_t ns : endsNs_) {
        loss += LossAtEnd(ns, hz);
    }
    return loss;
}

Absences::Costly Absences::CostlyAt(double hz) const noexcept
{
    Costly costly;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        if (counts_[bucket] != 0 && MayCost(bucket, hz)) {
            costly.totalNs = SaturatingSum(costly.totalNs, sumsNs_[bucket]);
            costly.longestNs = std::max(costly.longestNs, longestsNs_[bucket]);
        }
    }
    for (const std::int64_t ns : endsNs_) {
        if (LossAtEnd(ns, hz) > 0) {
            costly.totalNs = SaturatingSum(costly.totalNs, ns);
            costly.longestNs = std::max(costly.longestNs, ns);
        }
    }
    return costly;
}

} // namespace meter
