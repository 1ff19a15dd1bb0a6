// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ProvenLimit.h"

#include "language/UserLanguage.h"
#include "meter/DurationText.h"

#include <algorithm>

namespace meter {

// Gives no proof where the view is missing or its proven rate is zero or below. A negative
// shortest_phase_ns is taken as 0, which NarrowestNs reports as no pulse proven.
std::optional<ProvenLimit> ProvenLimit::Of(const std::optional<binding::CtsView>& view) noexcept
{
    if (!view || view->proven_hz <= 0) {
        return std::nullopt;
    }
    return ProvenLimit(view->proven_hz, std::max<std::int64_t>(view->shortest_phase_ns, 0));
}

std::string ProvenLimit::Caveat() const
{
    const std::string limit = std::to_string(hz_);
    // The pulse clause appears only where the check gave a narrowest pulse. Otherwise the caveat
    // names the rate alone.
    const std::string pulses = narrowestNs_ > 0 ? DurationText(narrowestNs_) : "";
    return language::InUserLanguage(
        "Kontrola se smyčkou (plostera-log --check-port) prokázala, že tento port měří přesně do " + limit +
            " Hz" + (pulses.empty() ? "" : " a pulzy od " + pulses) + "; údaj nad touto mezí je označen.",
        "The loopback check (plostera-log --check-port) proved this port exact up to " + limit + " Hz" +
            (pulses.empty() ? "" : " and pulses from " + pulses) + "; a reading above that is marked.");
}

readings::ReadingMark ProvenLimit::Applied(std::int32_t hz, readings::ReadingMark mark) const
{
    // A reading equal to the proven rate counts as proven and stays as it was. With hz_ = 5000, a
    // reading of 5000 passes unmarked and 5001 is marked.
    if (hz <= hz_) {
        return mark;
    }
    const std::string limit = std::to_string(hz_);
    const std::string above = language::InUserLanguage(
        "Údaj je nad mezí " + limit +
            " Hz, kterou pro tento port prokázala kontrola se smyčkou: skutečná frekvence může být jiná.",
        "The reading is above the limit of " + limit +
            " Hz that the loopback check proved for this port: the true frequency may be another.");
    // The limit's sentence leads the note, ahead of anything the gate's absences already said.
    return mark.LedBy(above);
}

} // namespace meter
