// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace meter {

/// How one gate's samples fell in its second: how far apart they followed
/// one another while the thread ran (the pass), and every absence, the time
/// beyond a pass by which two consecutive samples lay further apart.
///
/// A square wave of f Hz loses rises only between two samples far enough
/// apart to hold a whole high or low phase: a gap of g seconds between two
/// samples loses at most ceil(g f - 1/2) rises, none while g f <= 1/2. So
/// what a count may have lost follows from the gaps and the signal's rate.
/// The gaps at the gate's two ends, before its first sample and after its
/// last, have no sample on their other side: they lose every rise in them,
/// and are held to cost one as soon as one falls in them with a chance of
/// 1 in 100.
///
/// The absences are kept by length, an eighth of an octave apart, with their
/// count and exact sum: an absence of any length costs the same to keep.
class Absences {
public:
    static constexpr std::int64_t kGateNs = 1'000'000'000;

    /// The gate took `samples` samples, `passNs` apart where the thread ran.
    void SetSampling(std::int64_t samples, double passNs) noexcept;
    /// One absence of `ns` nanoseconds (none when `ns` <= 0).
    void Add(std::int64_t ns) noexcept;
    /// The absence before the gate's first sample, and after its last.
    void AddAtStart(std::int64_t ns) noexcept;
    void AddAtEnd(std::int64_t ns) noexcept;

    std::int64_t Samples() const noexcept { return samples_; }
    double PassNs() const noexcept { return passNs_; }
    std::int64_t TotalNs() const noexcept { return totalNs_; }
    std::int64_t LongestNs() const noexcept { return longestNs_; }
    /// The gate's time spent sampling: its second less the absences.
    std::int64_t PresentNs() const noexcept { return totalNs_ < kGateNs ? kGateNs - totalNs_ : 0; }

    /// At most how many rises a square wave of `hz` can have lost between
    /// the samples: an upper bound, never below the truth.
    double LossBound(double hz) const noexcept;

    /// Whether a phase of `hz` is shorter than two passes: too short to be
    /// sure that a sample falls on it.
    bool TooSparseFor(double hz) const noexcept;

    /// The absences long enough to cost a signal of `hz` a rise: their sum
    /// and the longest of them, never one that cost nothing.
    struct Costly {
        std::int64_t totalNs = 0;
        std::int64_t longestNs = 0;
    };
    Costly CostlyAt(double hz) const noexcept;

private:
    /// Lengths below this have a bucket each; above it, eight buckets an octave.
    static constexpr std::int64_t kExactBelowNs = 16;
    /// The longest absence kept as it is (4.3 s): no part of a gate is longer.
    static constexpr std::int64_t kLongestNs = (std::int64_t{1} << 32) - 1;
    static constexpr std::size_t kBuckets = 240;

    static constexpr std::size_t BucketOf(std::int64_t ns) noexcept
    {
        if (ns < kExactBelowNs) {
            return static_cast<std::size_t>(ns);
        }
        const auto octave = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(ns))) - 1;
        const auto eighth = static_cast<std::size_t>((ns >> (octave - 3)) & 7);
        return kExactBelowNs + 8 * static_cast<std::size_t>(octave - 4) + eighth;
    }
    /// The first length past the bucket's.
    static constexpr std::int64_t EndOf(std::size_t bucket) noexcept
    {
        if (bucket < kExactBelowNs) {
            return static_cast<std::int64_t>(bucket) + 1;
        }
        const std::size_t above = bucket - kExactBelowNs;
        const auto octave = static_cast<int>(above / 8) + 4;
        return static_cast<std::int64_t>(9 + above % 8) << (octave - 3);
    }
    /// Whether some gap of the bucket, a pass and an absence, can hold a phase of `hz`.
    bool MayCost(std::size_t bucket, double hz) const noexcept;
    /// What the gap at one end may have cost a signal of `hz`.
    static double LossAtEnd(std::int64_t ns, double hz) noexcept;
    void Count(std::int64_t ns) noexcept;

    std::array<std::uint32_t, kBuckets> counts_{};
    std::array<std::int64_t, kBuckets> sumsNs_{};
    /// The longest absence of each bucket, so that the longest of those that
    /// cost a signal counts is known exactly.
    std::array<std::int64_t, kBuckets> longestsNs_{};
    /// The gaps before the first sample and after the last.
    std::array<std::int64_t, 2> endsNs_{};
    std::int64_t totalNs_ = 0;
    std::int64_t longestNs_ = 0;
    std::int64_t samples_ = 0;
    double passNs_ = 0;
};

} // namespace meter
