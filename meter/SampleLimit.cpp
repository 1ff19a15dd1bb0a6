// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SampleLimit.h"

#include "language/UserLanguage.h"
#include "meter/DurationText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meter {
namespace {

constexpr double kNsPerSecond = 1e9;
/// A phase must last two effective samples: a quarter of their rate.
constexpr double kSpacingsPerPeriod = 4;
// A phase must span two spacings, so a whole period spans four; this matches kSpacingsPerPeriod.
constexpr std::int64_t kSpacingsPerPhase = 2;
/// A refresh slower than this resolves nothing a gate of one second can show.
constexpr std::int64_t kSlowestRefreshNs = 1'000'000'000'000;

// Floors the rate and clamps it to at least 1 Hz, so 0.4 Hz becomes 1. A limit that gets this far
// therefore always makes Stated() true.
std::int32_t HzOf(double hz)
{
    return static_cast<std::int32_t>(
        std::clamp(std::floor(hz), 1.0, double{std::numeric_limits<std::int32_t>::max()}));
}

} // namespace

SampleLimit::SampleLimit(const std::optional<binding::CtsView>& view, double achievedNs,
                         double shortestPhaseNs) noexcept
    : proven_(ProvenLimit::Of(view))
{
    // The refresh is capped at kSlowestRefreshNs, and no view gives 0.
    const std::int64_t refreshNs = view ? std::min(view->refresh_ns, kSlowestRefreshNs) : 0;
    // A proven view's shortest_phase_ns is already read by ProvenLimit as its narrowest pulse, so
    // here it counts as a stated phase only without proof.
    const std::int64_t statedPhaseNs = view && !proven_ ? view->shortest_phase_ns : 0;
    // With nothing to go on, limitHz_ stays 0 and no limit is stated.
    if (!proven_ && refreshNs <= 0 && statedPhaseNs <= 0) {
        return;
    }
    // The spacing the gate's samples achieved over its second, slow samples
    // and all; a gate without samples says nothing of it, and the port's own
    // figure stands.
    const double spacingNs = std::max(static_cast<double>(std::max<std::int64_t>(refreshNs, 0)), achievedNs);
    // The slower of the two wins. A 1 ms refresh with samples achieved every 60 µs gives a spacing
    // of 1 ms.
    spacingNs_ = std::llround(spacingNs);
    // 1 ms spacing gives 1e9 / (4·1e6) = 250 Hz. A spacing of 0 (only a proven view or a stated
    // phase) starts from 1e9 Hz for the other bounds to lower or replace.
    double limit = spacingNs > 0 ? kNsPerSecond / (kSpacingsPerPeriod * spacingNs) : kNsPerSecond;
    // With a 1 ms spacing, phases down to 2 ms are resolved.
    resolvesNs_ = kSpacingsPerPhase * spacingNs_;
    if (statedPhaseNs > 0) {
        // A stated phase of 5 ms caps the limit at 100 Hz. With a 1 ms spacing, resolvesNs_ rises
        // to max(2 ms, 6 ms) = 6 ms.
        limit = std::min(limit, kNsPerSecond / (2 * static_cast<double>(statedPhaseNs)));
        resolvesNs_ = std::max(resolvesNs_, statedPhaseNs + spacingNs_);
    }
    if (proven_) {
        // The proven rate replaces the model's limit outright, even where it is higher than the
        // model's.
        limit = proven_->Hz();
        resolvesNs_ = std::max(resolvesNs_, proven_->NarrowestNs() + spacingNs_);
    }
    limitHz_ = HzOf(limit);
    // A gate that saw no whole phase passes 0 here and is never flagged for a short phase.
    shortPhaseSeen_ = shortestPhaseNs > 0 && shortestPhaseNs < static_cast<double>(resolvesNs_);
}

std::string SampleLimit::Caveat() const
{
    // A proven view's caveat takes the place of the model's.
    if (proven_) {
        return proven_->Caveat();
    }
    if (!Stated()) {
        return {};
    }
    const std::string every = DurationText(spacingNs_);
    const std::string limit = std::to_string(limitHz_);
    const std::string phase = DurationText(resolvesNs_);
    return language::InUserLanguage(
        "Port ukazuje vstup CTS nanejvýš jednou za " + every + ", a tak spolehlivě změří jen kmitočty pod " +
            limit + " Hz s fázemi od " + phase +
            ". Rychlejší signál může ukázat nižší údaj, a to bez označení; údaj, v němž se objevila kratší "
            "fáze, je označen.",
        "The port shows the CTS input at most once every " + every + ", so it measures reliably only below " +
            limit + " Hz, with phases of at least " + phase +
            ". A faster signal can read lower, without a mark; a reading in which a shorter phase showed is "
            "marked.");
}

readings::ReadingMark SampleLimit::Applied(std::int32_t hz, readings::ReadingMark mark) const
{
    // Without a stated limit the mark passes unchanged, and so does any short phase seen.
    if (!Stated()) {
        return mark;
    }
    // Order matters: the limit's sentence leads the note, and the short-phase sentence below is
    // appended after everything else.
    mark = proven_ ? proven_->Applied(hz, mark) : AppliedModel(hz, mark);
    return shortPhaseSeen_ ? AppliedPhase(mark) : mark;
}

readings::ReadingMark SampleLimit::AppliedModel(std::int32_t hz, readings::ReadingMark mark) const
{
    // Unlike the proven check, the model marks a reading that merely reaches the limit: hz ==
    // limitHz_ is marked.
    if (hz < limitHz_) {
        return mark;
    }
    const std::string limit = std::to_string(limitHz_);
    const std::string atLimit =
        language::InUserLanguage("Údaj dosahuje meze " + limit +
                                     " Hz, nad níž tento port signál spolehlivě neukáže: skutečná frekvence "
                                     "může být jiná.",
                                 "The reading reaches the limit of " + limit +
                                     " Hz above which this port cannot show the signal "
                                     "reliably: the true frequency may be another.");
    return mark.LedBy(atLimit);
}

readings::ReadingMark SampleLimit::AppliedPhase(readings::ReadingMark mark) const
{
    const std::string phase = DurationText(resolvesNs_);
    const std::string shortPhase = language::InUserLanguage(
        "Signál měl fázi kratší než " + phase +
            ", kterou tento port nemusí ukázat pokaždé: údaj může být nižší než skutečná frekvence.",
        "The signal had a phase shorter than " + phase +
            ", which this port need not show every time: the reading may be lower than the true frequency.");
    // The short-phase sentence goes last, after the limit's and the absences' sentences.
    return mark.FollowedBy(shortPhase);
}

} // namespace meter
