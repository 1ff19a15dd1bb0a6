// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CountedSpans.h"

#include "libport/UserLanguage.h"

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

void Append(std::string& note, const std::string& sentence)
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
        Append(note, libport::inUserLanguage("Port slil změny signálu, které přišly těsně po sobě: "
                                             "údaj může být nižší než skutečná frekvence.",
                                             "The port merged changes of the signal that came too close "
                                             "together: the reading may be lower than the true frequency."));
    }
    if (switched_) {
        Append(note, libport::inUserLanguage(
                         "Během měření se port přepnul nebo otevřel znovu: údaj je průměrem obou.",
                         "The port was switched or opened afresh during the measurement: the reading is the "
                         "mean of both."));
    }
    if (closed_) {
        Append(note, libport::inUserLanguage("Během měření byl port zavřen.",
                                             "The port was closed during the measurement."));
    }
    if (stopped_) {
        Append(note, libport::inUserLanguage("Port během měření přestal počítat změny signálu.",
                                             "The port stopped counting the signal's changes during the "
                                             "measurement."));
    }
    if (openedLate_) {
        Append(note, libport::inUserLanguage("Port byl otevřen až během měření.",
                                             "The port was opened only during the measurement."));
    }
    if (switched_ || closed_ || stopped_ || openedLate_) {
        if (countedNs_ > 0) {
            const std::string ms = std::to_string(countedNs_ / 1'000'000);
            Append(note, libport::inUserLanguage("Údaj vychází jen z " + ms + " ms měření.",
                                                 "The reading rests on only " + ms + " ms of measurement."));
        } else {
            Append(note, libport::inUserLanguage("Nestihlo se nic spočítat: údaj o signálu nic neříká.",
                                                 "Nothing could be counted: the reading says nothing of "
                                                 "the signal."));
        }
    }
    return {!note.empty(), note};
}

ReadingMark CountedSpans::MarkOfNothingCounted() const
{
    if (lastAnswer_ == port::kNoPortOpen) {
        return {true, libport::inUserLanguage("Není otevřen žádný port: nic se neměří.",
                                              "No port is open: nothing is measured.")};
    }
    return {true,
            libport::inUserLanguage(
                "Na začátku měření nebyl otevřen žádný port; nově otevřený port změří až další měření.",
                "No port was open when the measurement began; the port opened since is measured from the "
                "next measurement on.")};
}

} // namespace meter
