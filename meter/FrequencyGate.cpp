// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"

#include "libport/UserLanguage.h"

#include <cstring>

namespace meter {

Absences FrequencyGate::LastGateAbsences() const
{
    return windows_.Timed() ? windows_.AbsencesOfGate() : passes_.AbsencesOfGate();
}

std::string FrequencyGate::FormatReading(std::int32_t count)
{
    return " " + std::to_string(count) + " Hz";
}

std::string FrequencyGate::BlindNote(const port::CtsView& view)
{
    const std::string driver(view.driver, strnlen(view.driver, sizeof view.driver));
    const std::string named = driver.empty() ? "" : " (" + driver + ")";
    return libport::inUserLanguage("Ovladač tohoto portu" + named +
                                       " nevidí vstup CTS: signál na něm nelze změřit, nic se neměří.",
                                   "This port's driver" + named +
                                       " cannot see the CTS input: no signal can be measured on it, nothing "
                                       "is measured.");
}

std::optional<port::CtsView> FrequencyGate::ViewOfPort()
{
    port::CtsView view{};
    if (port_.CTSVIEW(&view) != 1) {
        return std::nullopt;
    }
    return view;
}

port::ElapsedNs FrequencyGate::ClockNs()
{
    const port::ElapsedNs fine = port_.TIMEREADNS();
    if (fine >= 0) {
        return fine;
    }
    return port::ElapsedNs{port_.TIMEREAD()} * 1'000'000;
}

void FrequencyGate::TakeCount(CountedSpans& spans)
{
    const bool wasCounting = spans.Counting();
    for (int attempt = 0;; ++attempt) {
        port::CtsCount count{};
        const port::ElapsedNs before = ClockNs();
        lastCountStartNs_ = before;
        const port::CountAnswer answer = port_.CTSCOUNT(&count);
        spans.Note(answer, count, {before, answer == port::kPortCounts ? ClockNs() : port::kNoFineClock});
        // A count that fails while the port was counting may be a passing
        // fault (EAGAIN): asked again at once, before time is lost.
        if (answer != port::kPortSamples || !wasCounting || attempt == kCountRetries) {
            return;
        }
    }
}

} // namespace meter
