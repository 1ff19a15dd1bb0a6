// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SampleLimit.h"

#include "language/UserLanguage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meter {
namespace {

constexpr double kNsPerSecond = 1e9;
/// A phase must last two effective samples: a quarter of their rate.
constexpr double kSpacingsPerPeriod = 4;
/// A refresh slower than this resolves nothing a gate of one second can show.
constexpr std::int64_t kSlowestRefreshNs = 1'000'000'000'000;

} // namespace

SampleLimit::SampleLimit(std::int64_t refreshNs, const Absences& absences) noexcept
{
    if (refreshNs <= 0) {
        return;
    }
    // The spacing the gate's samples achieved over its second, slow samples
    // and all; a gate without samples says nothing of it, and the port's own
    // figure stands.
    const std::int64_t samples = absences.Samples();
    const double achievedNs =
        samples > 0 ? static_cast<double>(Absences::kGateNs) / static_cast<double>(samples) : 0;
    const double spacingNs =
        std::max(static_cast<double>(std::min(refreshNs, kSlowestRefreshNs)), achievedNs);
    spacingNs_ = std::llround(spacingNs);
    const double limit = std::floor(kNsPerSecond / (kSpacingsPerPeriod * spacingNs));
    limitHz_ =
        static_cast<std::int32_t>(std::clamp(limit, 1.0, double{std::numeric_limits<std::int32_t>::max()}));
}

std::string SampleLimit::Caveat() const
{
    if (!Stated()) {
        return {};
    }
    const std::string every = ReadingMark::DurationText(spacingNs_);
    const std::string limit = std::to_string(limitHz_);
    return language::InUserLanguage(
        "Port ukazuje vstup CTS nanejvýš jednou za " + every + ", a tak spolehlivě změří jen kmitočty pod " +
            limit + " Hz. Rychlejší signál může ukázat nižší údaj, a to bez označení.",
        "The port shows the CTS input at most once every " + every + ", so it measures reliably only below " +
            limit + " Hz. A faster signal can read lower, without a mark.");
}

ReadingMark SampleLimit::Applied(std::int32_t hz, ReadingMark mark) const
{
    if (!Stated() || hz < limitHz_) {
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
    mark.note = mark.note.empty() ? atLimit : atLimit + " " + mark.note;
    mark.marked = true;
    return mark;
}

} // namespace meter
