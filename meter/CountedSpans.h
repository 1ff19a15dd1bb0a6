// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "readings/Reading.h"

#include <cstdint>
#include <optional>

namespace meter {

/// What one gate learns from the port's own count of CTS changes, and the
/// reading it makes of it.
///
/// The gate notes every answer of CTSCOUNT it takes (at its start, every
/// kCountRefreshMs and back to back around its end), each with the library's
/// own clock read just before and after it. Consecutive counts of one opening form a
/// span; a span ends where the port is switched, closed, stops counting or
/// a count fails.
///
/// A gate that counted one port throughout reads as a gated counter does:
/// the rises in exactly one second of port time from its first count. The
/// counts just before and just after that second's end bound the rises in
/// it; where they differ (a change fell between them), the reading is the
/// one within those bounds nearest to the rate over the whole span, half the
/// changes per second, which is within half a count of the true frequency.
/// So a whole number of Hz reads exactly, and over many gates the readings
/// average the true frequency, fractions included (0.5 Hz reads 0 and 1).
/// That choice is an estimate, and is marked, where the two counts lie more
/// than kCloseNs apart and allow more than two readings, unless they lie at
/// most kFarNs apart and the rises between them are what the span's rate
/// gives: a signal that changed in between may have had any count they allow. Any other gate
/// (its second never bounded, or not counted throughout) reads the rate over
/// the time its spans cover, and is marked.
///
/// Every interval between two consecutive counts is checked: the parity of
/// changes and levels (an odd N + e - s proves merged changes; a level that
/// moved while the count stood still, a count that stopped), the instants
/// against the library's clock (standing still, going back, jumping), a
/// count that steps back, a rate no port can count, and a stretch so long
/// that the 32-bit counter may have wrapped. What cannot be is marked, never
/// shown as a measurement.
class CountedSpans {
public:
    /// How the port's driver counts (PORT_COUNTING_*): a port that counts
    /// only levels that differ (PORT_COUNTING_LEVEL) may show a moved level a
    /// moment before its count follows, which is lag, not a fault.
    explicit CountedSpans(std::int16_t counting = PORT_COUNTING_DELTA) : counting_(counting) {}

    /// The library's clock read just before and just after one CTSCOUNT:
    /// the count's instant must lie between them.
    struct Bracket {
        binding::ElapsedNs beforeNs = binding::kNoFineClock;
        binding::ElapsedNs afterNs = binding::kNoFineClock;
    };

    /// One answer of CTSCOUNT; `count` is read only when the port counted.
    void Note(binding::CountAnswer answer, const binding::CtsCount& count, Bracket clock);

    /// Whether the span that began with the gate has a count at or past one
    /// second after its first: the gate's second is then bounded on both sides.
    bool SecondBounded() const noexcept { return after_.has_value(); }
    /// Whether the latest answer was a count.
    bool Counting() const noexcept { return lastAnswer_ == binding::kPortCounts; }

    /// The gate's reading from everything noted. Marked where it may be
    /// wrong. With nothing counted at all it is a "no port" reading where no
    /// port was open, and a marked 0 where the port's counts all failed.
    readings::Reading Finish();

    /// The time the spans cover, in ns, once Finish has run.
    std::int64_t CountedNs() const noexcept { return countedNs_; }

    /// A stretch is implausible where its count grows faster than this: no
    /// serial port's modem-status input follows 10 MHz.
    static constexpr double kMostChangesPerSecond = 2e7;
    /// How far a count's instant may lie outside the library's clock read
    /// around it (a millisecond clock reads up to a millisecond early).
    static constexpr std::int64_t kClockSlackNs = 5'000'000;
    /// How long a moved level may wait for its count on a port that counts
    /// levels before the count is taken as off.
    static constexpr std::int64_t kLevelLagNs = 1'000'000;
    /// Two counts around the second's end at most this far apart bound it
    /// closely: the rate over the span stands for the signal between them.
    static constexpr std::int64_t kCloseNs = 1'000'000;
    /// Counts further apart than kCloseNs, up to this (a thread preempted
    /// between them), still bound the second where the signal held its rate
    /// between them; beyond it the reading is an estimate whatever it did.
    static constexpr std::int64_t kFarNs = 100'000'000;

private:
    static constexpr std::int64_t kSecondNs = 1'000'000'000;

    /// A count with the changes since its span's first count, unwrapped.
    struct Pair {
        binding::CtsCount count;
        std::uint64_t changes = 0;
    };
    struct Span {
        Pair first;
        Pair last;
        /// Since when the sum of changes and levels has been odd on a port
        /// that counts levels: lag where a later count clears it, a lost
        /// change where it lasts to the span's end for kLevelLagNs or more.
        std::optional<std::int64_t> oddSinceNs;
    };

    void NoteCount(const binding::CtsCount& count, Bracket clock);
    void NoteOtherAnswer(binding::CountAnswer answer);
    void StartSpan(const binding::CtsCount& count);
    void Extend(const binding::CtsCount& count);
    /// Checks one interval; false where it cannot be, so the span must end.
    bool CheckInterval(const binding::CtsCount& from, const binding::CtsCount& to);
    void CheckParity(Span& span, const binding::CtsCount& to, std::uint32_t changes);
    void CheckClock(const binding::CtsCount& count, Bracket clock);
    void WatchTheSecond(const Pair& pair);
    void CloseSpan();
    std::int32_t RateOverSpans() const;
    /// The rises in the gated second: at least `least`, at most `most`, read
    /// as `hz`; `apartNs` between the two counts that bound its end.
    struct GatedRises {
        std::int64_t least = 0;
        std::int64_t most = 0;
        std::int64_t apartNs = 0;
        std::int32_t hz = 0;
        /// Whether the rises between the two counts are what the span's mean
        /// rate gives over that time: the signal held its rate across the end.
        bool held = false;
        bool Estimated() const noexcept
        {
            return most > least + 1 && apartNs > kCloseNs && (apartNs > kFarNs || !held);
        }
    };
    GatedRises GatedSecond() const;
    bool MayHaveWrapped() const;
    readings::ReadingMark MarkOfCounted() const;
    /// Why a gate counted throughout is not one exact second, or nothing.
    std::string NoteOfTheSecond() const;
    readings::ReadingMark MarkOfNothingCounted() const;

    std::int16_t counting_;
    std::optional<Span> open_;
    /// The opening of the latest span, kept once it has ended.
    std::optional<std::uint32_t> lastOpening_;
    std::uint64_t changes_ = 0;
    std::int64_t countedNs_ = 0;
    int spans_ = 0;
    int notes_ = 0;
    binding::CountAnswer firstAnswer_ = binding::kNoPortOpen;
    binding::CountAnswer lastAnswer_ = binding::kNoPortOpen;

    /// The gate's first span, while it runs from the gate's first count: its
    /// first count, and the counts just before and at or after one second on.
    std::optional<binding::CtsCount> secondStart_;
    std::optional<Pair> before_;
    std::optional<Pair> after_;
    bool firstSpanWhole_ = false;
    /// Set by Finish where the gate was counted throughout.
    std::optional<GatedRises> gated_;
    bool unbounded_ = false;

    /// The fastest count of the gate's stretches of some length, changes per
    /// ns, and its longest stretch between two counts.
    double fastestPerNs_ = 0;
    std::int64_t longestStretchNs_ = 0;
    std::uint64_t longestStretchChanges_ = 0;

    int failedReads_ = 0;
    int failuresSinceCount_ = 0;
    bool merged_ = false;
    bool countStood_ = false;
    bool switched_ = false;
    bool closed_ = false;
    bool stopped_ = false;
    bool openedLate_ = false;
    bool clockDisagrees_ = false;
    bool countWentBack_ = false;
    bool impossibleRate_ = false;
};

} // namespace meter
