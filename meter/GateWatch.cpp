// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/GateWatch.h"

#include "language/UserLanguage.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace meter {
namespace {

/// Whole milliseconds of `ns`, for the note.
std::string Ms(std::int64_t ns)
{
    // Truncates toward zero: 1 999 999 ns shows as "1 ms".
    return std::to_string(ns / 1'000'000) + " ms";
}

} // namespace

GateWatch GateWatch::Steady()
{
    // Only differences of this clock are used, so the steady clock's epoch does not matter.
    return GateWatch([] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
}

void GateWatch::Start(binding::PortLibrary& port)
{
    // Reset even without a clock, so a clockless watch never reports a gate overdue.
    calls_ = 0;
    overdue_ = false;
    if (!clock_) {
        return;
    }
    startNs_ = clock_();
    // Below 0 where the library has no fine clock, which later skips the fine-clock check.
    fineStartNs_ = port.TIMEREADNS();
}

bool GateWatch::CheckOverdue()
{
    // Started at 5 s and read at 8.2 s: 3.2e9 > 3e9 ns, overdue. The flag then sticks, since
    // Overdue returns it without reading again.
    overdue_ = clock_() - startNs_ > kMostGateNs;
    return overdue_;
}

readings::Reading GateWatch::Checked(readings::Reading reading, binding::PortLibrary& port) const
{
    if (!clock_) {
        return reading;
    }
    // The library's clocks and the program's, read back to back.
    const binding::ElapsedMs libraryMs = port.TIMEREAD();
    const binding::ElapsedNs fineNs = port.TIMEREADNS();
    const std::int64_t programNs = clock_() - startNs_;
    std::string note = Disagreement(std::int64_t{libraryMs} * 1'000'000, programNs);
    // The fine clock is compared only when the millisecond clock agreed, so at most one note is
    // made.
    if (note.empty() && fineStartNs_ >= 0 && fineNs >= 0) {
        // Saturating: a fine clock that lies may read anything.
        const std::int64_t fineElapsed = fineNs >= fineStartNs_ ? fineNs - fineStartNs_ : -1;
        note = Disagreement(fineElapsed, programNs);
    }
    if (note.empty()) {
        return reading;
    }
    // A note already on the reading is kept, with this one appended.
    reading.mark.note = reading.mark.marked ? reading.mark.note + " " + note : note;
    reading.mark.marked = true;
    return reading;
}

std::string GateWatch::Disagreement(std::int64_t libraryNs, std::int64_t programNs)
{
    // For a program time of 1e9 ns: 0.05 × 1e9 + 1e8 = 1.5e8, so library times from 0.85 s to 1.15
    // s agree.
    const double slack = kMostDrift * static_cast<double>(programNs) + static_cast<double>(kSlackNs);
    // A negative library time always disagrees and is shown as time going back.
    if (libraryNs >= 0 &&
        std::abs(static_cast<double>(libraryNs) - static_cast<double>(programNs)) <= slack) {
        return {};
    }
    const std::string library =
        libraryNs >= 0 ? Ms(libraryNs) : language::InUserLanguage("čas jdoucí zpět", "time going back");
    return language::InUserLanguage(
        "Hodiny knihovny Port nesouhlasí s hodinami programu: za bránu napočítaly " + library + ", program " +
            Ms(programNs) + ". Údaj může být chybný.",
        "The Port library's clock disagrees with the program's: it counted " + library +
            " over the gate, the program " + Ms(programNs) + ". The reading may be wrong.");
}

} // namespace meter
