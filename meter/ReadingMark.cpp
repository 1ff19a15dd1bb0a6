// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingMark.h"

#include "language/UserLanguage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace meter {
namespace {

// Closes every note that For gives a marked reading. Its leading space joins it straight onto the
// sentence before.
std::string MayBeLow()
{
    return language::InUserLanguage(" Údaj proto může být nižší než skutečná frekvence.",
                                    " The reading may therefore be lower than the true frequency.");
}

/// `value` in `unit`s: one decimal below ten ("2,5 ms", or "2.5 ms" in
/// English), whole above ("49 ms").
std::string InUnits(double value, const char* unit)
{
    // snprintf never writes past these 32 bytes, however large the value.
    char text[32];
    // The value is rounded to tenths before it is split, so 9.96 gives 100 tenths and prints as
    // "10,0" rather than "9,10".
    if (value < 10) {
        const long long tenths = std::llround(value * 10);
        // The decimal sign follows the user's language: a point in English, a comma otherwise.
        const char point = language::UserLanguage() == language::Language::English ? '.' : ',';
        std::snprintf(text, sizeof text, "%lld%c%lld %s", tenths / 10, point, tenths % 10, unit);
    } else {
        std::snprintf(text, sizeof text, "%lld %s", std::llround(value), unit);
    }
    return text;
}

} // namespace

ReadingMark ReadingMark::LedBy(const std::string& why) const
{
    // Always marked; `why` comes first and the earlier note follows it, or `why` stands alone
    // where there was none.
    return {true, note.empty() ? why : why + " " + note};
}

ReadingMark ReadingMark::FollowedBy(const std::string& why) const
{
    // The mirror of LedBy: the earlier note stays first and `why` is appended.
    return {true, note.empty() ? why : note + " " + why};
}

std::string ReadingMark::DurationText(std::int64_t ns)
{
    const auto span = static_cast<double>(ns);
    // Below 1 ms the span is shown in µs. For example, 800 ns gives "0,8 µs" and 2'500'000 ns
    // gives "2,5 ms".
    return ns < 1'000'000 ? InUnits(span / 1e3, "µs") : InUnits(span / 1e6, "ms");
}

ReadingMark ReadingMark::For(std::int32_t count, const Absences& absences)
{
    const std::int64_t presentNs = absences.PresentNs();
    // With no present time no rate can be computed, so the reading is marked outright.
    if (presentNs <= 0) {
        return {true, language::InUserLanguage("Měření bylo přerušeno po celou dobu.",
                                               "The measurement was interrupted throughout.") +
                          MayBeLow()};
    }
    // At least one count, so a count of 0 still gives a rate to judge: 0 counts over 0.5 s present
    // gives 2 Hz.
    const double hz = std::max(count, 1) * 1e9 / static_cast<double>(presentNs);
    if (absences.TooSparseFor(hz)) {
        const std::string pass = DurationText(std::llround(absences.PassNs()));
        return {true, language::InUserLanguage(
                          "Vzorkování bylo na tento kmitočet příliš řídké (vzorek jednou za " + pass + ").",
                          "The sampling was too sparse for this frequency (a sample every " + pass + ").") +
                          MayBeLow()};
    }
    // 100·lost > count + lost reduces to 99·lost > count. With count 990, a loss of 10 (exactly 1
    // %) stays unmarked, and a loss of 11 is marked.
    const double loss = absences.LossBound(hz);
    // Off by more than 1 %: lost > (count + lost) / 100.
    if (loss < 1 || 99 * loss <= count) {
        return {};
    }
    // The note names the absences that cost counts at this rate: their total and the longest.
    const Absences::Costly costly = absences.CostlyAt(hz);
    const std::string total = DurationText(costly.totalNs);
    const std::string longest = DurationText(costly.longestNs);
    return {true, language::InUserLanguage("Měření bylo přerušeno celkem na " + total +
                                               " (nejdelší přerušení " + longest + ").",
                                           "The measurement was interrupted for " + total +
                                               " in all (the longest interruption " + longest + ").") +
                      MayBeLow()};
}

} // namespace meter
