// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SampledMark.h"

#include "language/UserLanguage.h"
#include "meter/DurationText.h"

#include <algorithm>
#include <cmath>

namespace meter {
namespace {

// Appended to each message of a marked reading, so every mark ends by saying the reading may fall
// short of the signal's frequency.
std::string MayBeLow()
{
    return language::InUserLanguage(" Údaj proto může být nižší než skutečná frekvence.",
                                    " The reading may therefore be lower than the true frequency.");
}

} // namespace

// The tests run in order, and the first that holds gives the mark's text: no present time at all,
// then sampling too sparse for the judged rate, then a loss bound over 1 %. A reading that passes
// all three gets the default, unmarked ReadingMark.
readings::ReadingMark SampledMark::For(std::int32_t count, const Absences& absences)
{
    const std::int64_t presentNs = absences.PresentNs();
    if (presentNs <= 0) {
        return {true, language::InUserLanguage("Měření bylo přerušeno po celou dobu.",
                                               "The measurement was interrupted throughout.") +
                          MayBeLow()};
    }
    // At least one count is assumed. For example, a count of 0 over 0.5 s present is judged as 2
    // Hz, so a gate away for much of its second can still be marked.
    const double hz = std::max(count, 1) * 1e9 / static_cast<double>(presentNs);
    if (absences.TooSparseFor(hz)) {
        const std::string pass = DurationText(std::llround(absences.PassNs()));
        return {true, language::InUserLanguage(
                          "Vzorkování bylo na tento kmitočet příliš řídké (vzorek jednou za " + pass + ").",
                          "The sampling was too sparse for this frequency (a sample every " + pass + ").") +
                          MayBeLow()};
    }
    const double loss = absences.LossBound(hz);
    // Off by more than 1 %: lost > (count + lost) / 100.
    if (loss < 1 || 99 * loss <= count) {
        // For example, with count 200 and loss 2, 99 × 2 = 198 ≤ 200, so the reading is unmarked;
        // with loss 3, 297 > 200 marks it.
        return {};
    }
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
