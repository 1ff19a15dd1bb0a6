// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CountedSpans.h"

#include "meter/CountedTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace meter {
namespace {

constexpr long double kHalfNsPerSecond = 5e8L;
/// A difference of counts beyond this is a count that stepped back.
constexpr std::uint32_t kMostForward = 0x80000000U;
/// Stretches shorter than this say little of the rate: one change more or
/// less in them is a large part of it.
constexpr std::int64_t kRateStretchNs = 5'000'000;
/// The counter holds 2^32 changes; half of that is the margin kept.
constexpr double kCounterMargin = 2147483648.0;
constexpr auto kMostHz = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
/// Rises between two counts differ from the rate's share of their time by
/// up to one where the wave's phase falls; beyond this the rate changed.
constexpr long double kHeldSlack = 1.5L;

std::int16_t LevelOf(const binding::CtsCount& count)
{
    return count.level != 0 ? 1 : 0;
}

void Append(std::string& note, const std::string& sentence)
{
    if (sentence.empty()) {
        return;
    }
    if (!note.empty()) {
        note += ' ';
    }
    note += sentence;
}

std::int32_t ClampedHz(long double hz)
{
    return static_cast<std::int32_t>(std::llround(std::clamp(hz, 0.0L, kMostHz)));
}

/// `later - earlier` in ns where it is defined and not negative.
std::optional<std::int64_t> NsBetween(std::int64_t earlier, std::int64_t later)
{
    std::int64_t ns = 0;
    if (__builtin_sub_overflow(later, earlier, &ns) || ns < 0) {
        return std::nullopt;
    }
    return ns;
}

/// Rises from a first count to a later one: (N + e - s) / 2, never below 0.
/// An odd sum proves that changes were lost, so its half is taken upwards.
std::int64_t RisesBetween(const binding::CtsCount& first, std::uint64_t changes,
                          const binding::CtsCount& later)
{
    const auto changesAndLevels = static_cast<std::int64_t>(std::min<std::uint64_t>(
                                      changes, std::numeric_limits<std::uint32_t>::max())) +
                                  LevelOf(later) - LevelOf(first);
    return (std::max<std::int64_t>(changesAndLevels, 0) + 1) / 2;
}

} // namespace

void CountedSpans::Note(binding::CountAnswer answer, const binding::CtsCount& count, Bracket clock)
{
    if (notes_++ == 0) {
        firstAnswer_ = answer;
    }
    lastAnswer_ = answer;
    if (answer == binding::kPortCounts) {
        NoteCount(count, clock);
    } else {
        NoteOtherAnswer(answer);
    }
}

void CountedSpans::NoteOtherAnswer(binding::CountAnswer answer)
{
    if (answer == binding::kNoPortOpen) {
        // Counts that failed and then a closed port: the port stopped counting first.
        stopped_ = stopped_ || failuresSinceCount_ > 0;
        failuresSinceCount_ = 0;
        closed_ = closed_ || open_.has_value();
    } else {
        ++failuresSinceCount_;
    }
    if (open_) {
        CloseSpan();
    }
}

void CountedSpans::NoteCount(const binding::CtsCount& count, Bracket clock)
{
    CheckClock(count, clock);
    if (open_ && open_->first.count.opening == count.opening) {
        if (CheckInterval(open_->last.count, count)) {
            Extend(count);
        } else {
            CloseSpan();
            StartSpan(count);
        }
        return;
    }
    if (open_) {
        switched_ = true;
        CloseSpan();
    } else if (failuresSinceCount_ > 0 && (spans_ > 0 || firstAnswer_ == binding::kPortSamples)) {
        // Counting again after counts that failed: what was lost is only the
        // time in between. Two counts on either side cannot be compared.
        failedReads_ += failuresSinceCount_;
        switched_ = switched_ || (lastOpening_ && *lastOpening_ != count.opening);
    } else if (notes_ > 1) {
        // Counting again after a stretch without: a port opened mid-gate.
        (spans_ == 0 ? openedLate_ : switched_) = true;
    }
    failuresSinceCount_ = 0;
    StartSpan(count);
}

void CountedSpans::StartSpan(const binding::CtsCount& count)
{
    open_ = Span{Pair{count, 0}, Pair{count, 0}, std::nullopt};
    ++spans_;
    if (spans_ == 1 && notes_ == 1) {
        secondStart_ = count;
        before_ = Pair{count, 0};
        firstSpanWhole_ = true;
    }
}

void CountedSpans::Extend(const binding::CtsCount& count)
{
    Span& span = *open_;
    // Unsigned: the counter wraps at 2^32, and so does the difference.
    const std::uint32_t changes = count.changes - span.last.count.changes;
    CheckParity(span, count, changes);
    span.last = Pair{count, span.last.changes + changes};
    if (spans_ == 1 && firstSpanWhole_) {
        WatchTheSecond(span.last);
    }
}

void CountedSpans::WatchTheSecond(const Pair& pair)
{
    if (after_) {
        return;
    }
    const std::optional<std::int64_t> sinceStart = NsBetween(secondStart_->at_ns, pair.count.at_ns);
    if (sinceStart && *sinceStart >= kSecondNs) {
        after_ = pair;
    } else {
        before_ = pair;
    }
}

bool CountedSpans::CheckInterval(const binding::CtsCount& from, const binding::CtsCount& to)
{
    const std::optional<std::int64_t> ns = NsBetween(from.at_ns, to.at_ns);
    if (!ns) {
        clockDisagrees_ = true; // the port's instants went back
        return false;
    }
    const std::uint32_t changes = to.changes - from.changes;
    if (changes > kMostForward) {
        countWentBack_ = true;
        return false;
    }
    // A change may fall into any stretch, however short; more than one
    // beyond what the fastest port could count cannot be.
    if (static_cast<double>(changes) > 1 + static_cast<double>(*ns) * kMostChangesPerSecond / 1e9) {
        impossibleRate_ = true;
        return false;
    }
    if (*ns >= kRateStretchNs) {
        fastestPerNs_ = std::max(fastestPerNs_, static_cast<double>(changes) / static_cast<double>(*ns));
    }
    if (*ns > longestStretchNs_) {
        longestStretchNs_ = *ns;
        longestStretchChanges_ = changes;
    }
    return true;
}

void CountedSpans::CheckParity(Span& span, const binding::CtsCount& to, std::uint32_t changes)
{
    const binding::CtsCount& from = span.last.count;
    if (counting_ == PORT_COUNTING_LEVEL) {
        // Such a port's count may follow its level a moment late: only a sum
        // that stays odd for longer than that, to the span's end, is off.
        const std::uint64_t sinceFirst = span.last.changes + changes;
        const bool odd =
            ((sinceFirst + static_cast<std::uint64_t>(LevelOf(to) + LevelOf(span.first.count))) & 1U) != 0;
        if (!odd) {
            span.oddSinceNs.reset();
        } else if (!span.oddSinceNs) {
            span.oddSinceNs = to.at_ns;
        }
        return;
    }
    // Rises = (changes + e - s) / 2: a half proves that the count is off.
    if (((changes + static_cast<std::uint32_t>(LevelOf(to) - LevelOf(from))) & 1U) == 0) {
        return;
    }
    (changes == 0 ? countStood_ : merged_) = true;
}

void CountedSpans::CheckClock(const binding::CtsCount& count, Bracket clock)
{
    if (clock.beforeNs < 0 || clock.afterNs < 0) {
        return;
    }
    std::int64_t early = 0;
    std::int64_t late = 0;
    if (__builtin_sub_overflow(clock.beforeNs, count.at_ns, &early) || early > kClockSlackNs ||
        __builtin_sub_overflow(count.at_ns, clock.afterNs, &late) || late > kClockSlackNs) {
        clockDisagrees_ = true;
    }
}

void CountedSpans::CloseSpan()
{
    const Span& span = *open_;
    // On a port that counts levels, a sum still odd at the span's end after
    // longer than the driver's lag is a change the count has lost.
    if (span.oddSinceNs && NsBetween(*span.oddSinceNs, span.last.count.at_ns).value_or(0) >= kLevelLagNs) {
        merged_ = true;
    }
    lastOpening_ = span.first.count.opening;
    changes_ += span.last.changes;
    const std::int64_t spanNs = NsBetween(span.first.count.at_ns, span.last.count.at_ns).value_or(0);
    // Saturated: a library's instants may lie at the ends of the clock.
    if (__builtin_add_overflow(countedNs_, spanNs, &countedNs_)) {
        countedNs_ = std::numeric_limits<std::int64_t>::max();
    }
    open_.reset();
}

std::int32_t CountedSpans::RateOverSpans() const
{
    if (countedNs_ <= 0) {
        return 0;
    }
    return ClampedHz(static_cast<long double>(changes_) * kHalfNsPerSecond / countedNs_);
}

CountedSpans::GatedRises CountedSpans::GatedSecond() const
{
    GatedRises rises;
    rises.most = RisesBetween(*secondStart_, after_->changes, after_->count);
    // A count exactly a second after the first ends the second itself.
    const bool endsTheSecond = NsBetween(secondStart_->at_ns, after_->count.at_ns) == kSecondNs;
    rises.least = endsTheSecond ? rises.most : RisesBetween(*secondStart_, before_->changes, before_->count);
    rises.most = std::max(rises.least, rises.most);
    rises.apartNs = NsBetween(before_->count.at_ns, after_->count.at_ns).value_or(0);
    if (rises.most == rises.least) {
        rises.hz = ClampedHz(rises.least);
        return rises;
    }
    // A change fell between the counts around the second's end: of the
    // counts they allow, the one nearest the span's rate, which is within
    // half a count of the true frequency where the rate held between them.
    const long double rate =
        countedNs_ > 0 ? static_cast<long double>(changes_) * kHalfNsPerSecond / countedNs_ : 0;
    const long double expected = rate * static_cast<long double>(rises.apartNs) / 1e9L;
    rises.held = std::abs(static_cast<long double>(rises.most - rises.least) - expected) <= kHeldSlack;
    rises.hz = ClampedHz(std::clamp(std::round(rate), static_cast<long double>(rises.least),
                                    static_cast<long double>(rises.most)));
    return rises;
}

bool CountedSpans::MayHaveWrapped() const
{
    const double perNs =
        std::max(fastestPerNs_, longestStretchNs_ > 0 ? static_cast<double>(longestStretchChanges_) /
                                                            static_cast<double>(longestStretchNs_)
                                                      : 0.0);
    return static_cast<double>(longestStretchNs_) * perNs >= kCounterMargin;
}

readings::Reading CountedSpans::Finish()
{
    // Counts that failed up to the end: the port stopped counting.
    stopped_ = stopped_ || (failuresSinceCount_ > 0 && spans_ > 0);
    if (open_) {
        CloseSpan();
    }
    if (spans_ == 0) {
        const bool countsFailed = firstAnswer_ == binding::kPortSamples;
        return {0, countsFailed ? readings::ReadingMethod::Counted : readings::ReadingMethod::NoPort,
                MarkOfNothingCounted()};
    }
    const bool throughout = spans_ == 1 && firstSpanWhole_;
    if (throughout && after_) {
        gated_ = GatedSecond();
    }
    // Counted throughout, yet no count reached a second past the first.
    unbounded_ = throughout && !after_ && !(switched_ || closed_ || stopped_ || openedLate_);
    const std::int32_t hz = gated_ ? gated_->hz : RateOverSpans();
    return {hz, readings::ReadingMethod::Counted, MarkOfCounted()};
}

readings::ReadingMark CountedSpans::MarkOfCounted() const
{
    std::string note;
    if (clockDisagrees_ || countWentBack_ || impossibleRate_) {
        Append(note, CountedTexts::AnswersThatCannotBe());
    }
    if (MayHaveWrapped()) {
        Append(note, CountedTexts::CounterMayHaveWrapped());
    }
    if (merged_) {
        Append(note, CountedTexts::ChangesMerged());
    }
    if (countStood_) {
        Append(note, CountedTexts::CountStood());
    }
    Append(note, NoteOfTheSecond());
    if (switched_) {
        Append(note, CountedTexts::PortSwitched());
    }
    if (closed_) {
        Append(note, CountedTexts::PortClosed());
    }
    if (failedReads_ > 0) {
        Append(note, CountedTexts::CountsFailed(failedReads_));
    }
    if (stopped_) {
        Append(note, CountedTexts::CountingStopped());
    }
    if (openedLate_) {
        Append(note, CountedTexts::OpenedLate());
    }
    if (switched_ || closed_ || stopped_ || openedLate_ || failedReads_ > 0) {
        Append(note, countedNs_ > 0 ? CountedTexts::RestsOnlyOn(countedNs_ / 1'000'000)
                                    : CountedTexts::NothingCounted());
    }
    return {!note.empty(), note};
}

std::string CountedSpans::NoteOfTheSecond() const
{
    if (gated_ && gated_->Estimated()) {
        return CountedTexts::SecondEstimated(gated_->apartNs, gated_->least, gated_->most);
    }
    if (unbounded_) {
        return CountedTexts::SecondNeverBounded(secondStart_->at_ns, countedNs_ / 1'000'000);
    }
    return {};
}

readings::ReadingMark CountedSpans::MarkOfNothingCounted() const
{
    if (firstAnswer_ == binding::kPortSamples) {
        return {true, CountedTexts::NeverCounted()};
    }
    if (lastAnswer_ == binding::kNoPortOpen) {
        return {true, CountedTexts::NoPortOpen()};
    }
    return {true, CountedTexts::NoPortAtTheStart()};
}

} // namespace meter
