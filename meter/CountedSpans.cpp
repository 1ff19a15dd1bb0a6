// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CountedSpans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace meter {
namespace {

constexpr long double kHalfNsPerSecond = 5e8L;

std::int16_t LevelOf(const port::CtsCount& count)
{
    return count.level != 0 ? 1 : 0;
}

void Append(std::string& note, const char* sentence)
{
    if (!note.empty()) {
        note += ' ';
    }
    note += sentence;
}

} // namespace

void CountedSpans::Note(port::CountAnswer answer, const port::CtsCount& count)
{
    const bool firstNote = notes_++ == 0;
    lastAnswer_ = answer;
    if (answer != port::kPortCounts) {
        if (open_) {
            (answer == port::kNoPortOpen ? closed_ : stopped_) = true;
            CloseSpan();
        }
        return;
    }
    if (open_ && open_->first.opening == count.opening) {
        open_->last = count;
        return;
    }
    if (open_) {
        switched_ = true;
        CloseSpan();
    } else if (!firstNote) {
        // Counting again after a stretch without: a port opened mid-gate.
        (spans_ == 0 ? openedLate_ : switched_) = true;
    }
    open_ = Span{count, count};
    ++spans_;
}

void CountedSpans::CloseSpan()
{
    const Span& span = *open_;
    // Unsigned: the counter wraps at 2^32, and so does the difference.
    const std::uint32_t changes = span.last.changes - span.first.changes;
    changes_ += changes;
    countedNs_ += std::max<std::int64_t>(0, span.last.at_ns - span.first.at_ns);
    // Rises = (changes + e - s) / 2: a half proves that changes merged.
    if (((changes + static_cast<std::uint32_t>(LevelOf(span.last) - LevelOf(span.first))) & 1U) != 0) {
        merged_ = true;
    }
    open_.reset();
}

Reading CountedSpans::Finish()
{
    if (open_) {
        CloseSpan();
    }
    if (spans_ == 0) {
        return {0, ReadingMethod::NoPort, MarkOfNothingCounted()};
    }
    std::int32_t hz = 0;
    if (countedNs_ > 0) {
        const long double rate = static_cast<long double>(changes_) * kHalfNsPerSecond / countedNs_;
        constexpr auto kMost = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
        hz = static_cast<std::int32_t>(std::llround(std::min(rate, kMost)));
    }
    return {hz, ReadingMethod::Counted, MarkOfCounted()};
}

ReadingMark CountedSpans::MarkOfCounted() const
{
    std::string note;
    if (merged_) {
        Append(note, "Port slil změny signálu, které přišly těsně po sobě: "
                     "údaj může být nižší než skutečná frekvence.");
    }
    if (switched_) {
        Append(note, "Během měření se port přepnul nebo otevřel znovu: údaj je průměrem obou.");
    }
    if (closed_) {
        Append(note, "Během měření byl port zavřen.");
    }
    if (stopped_) {
        Append(note, "Port během měření přestal počítat změny signálu.");
    }
    if (openedLate_) {
        Append(note, "Port byl otevřen až během měření.");
    }
    if (switched_ || closed_ || stopped_ || openedLate_) {
        if (countedNs_ > 0) {
            Append(note,
                   ("Údaj vychází jen z " + std::to_string(countedNs_ / 1'000'000) + " ms měření.").c_str());
        } else {
            Append(note, "Nestihlo se nic spočítat: údaj o signálu nic neříká.");
        }
    }
    return {!note.empty(), note};
}

ReadingMark CountedSpans::MarkOfNothingCounted() const
{
    if (lastAnswer_ == port::kNoPortOpen) {
        return {true, "Není otevřen žádný port: nic se neměří."};
    }
    return {true, "Na začátku měření nebyl otevřen žádný port; nově otevřený port změří až další měření."};
}

} // namespace meter
