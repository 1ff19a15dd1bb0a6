// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"

#include "language/UserLanguage.h"
#include "meter/OutsideText.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace meter {

Absences FrequencyGate::LastGateAbsences() const
{
    if (watched_) {
        return *watched_;
    }
    return windows_.Timed() ? windows_.AbsencesOfGate() : passes_.AbsencesOfGate();
}

std::string FrequencyGate::BlindNote(const binding::CtsView& view)
{
    const std::string driver =
        OutsideText::Of(std::string_view(view.driver, strnlen(view.driver, sizeof view.driver)));
    const std::string named = driver.empty() ? "" : " (" + driver + ")";
    return language::InUserLanguage("Ovladač tohoto portu" + named +
                                        " nevidí vstup CTS: signál na něm nelze změřit, nic se neměří.",
                                    "This port's driver" + named +
                                        " cannot see the CTS input: no signal can be measured on it, nothing "
                                        "is measured.");
}

void FrequencyGate::SleepFor(binding::ElapsedNs ns)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

FrequencyGate::Watch FrequencyGate::HowToWatch(const std::optional<binding::CtsView>& view)
{
    // Without the fine clock, what a sleeping gate left unwatched cannot be timed.
    if (port_.TIMEREADNS() < 0) {
        return Watch::Spin;
    }
    // Asked not to wait at all: only whether the port can tell of its changes.
    if (port_.CTSWAIT(0, 0) != -1) {
        return Watch::Wait;
    }
    if (view && view->sight == PORT_SIGHT_CACHED && view->refresh_ns >= kPaceFromNs) {
        return Watch::Pace;
    }
    return Watch::Spin;
}

std::optional<binding::CtsView> FrequencyGate::ViewOfPort()
{
    binding::CtsView view{};
    if (port_.CTSVIEW(&view) != 1) {
        return std::nullopt;
    }
    return view;
}

binding::ElapsedNs FrequencyGate::ClockNs()
{
    const binding::ElapsedNs fine = port_.TIMEREADNS();
    if (fine >= 0) {
        return fine;
    }
    return binding::ElapsedNs{port_.TIMEREAD()} * 1'000'000;
}

void FrequencyGate::TakeCount(CountedSpans& spans)
{
    const bool wasCounting = spans.Counting();
    for (int attempt = 0;; ++attempt) {
        binding::CtsCount count{};
        const binding::ElapsedNs before = ClockNs();
        lastCountStartNs_ = before;
        const binding::CountAnswer answer = port_.CTSCOUNT(&count);
        spans.Note(answer, count,
                   {before, answer == binding::kPortCounts ? ClockNs() : binding::kNoFineClock});
        // A count that fails while the port was counting may be a passing
        // fault (EAGAIN): asked again at once, before time is lost.
        if (answer != binding::kPortSamples || !wasCounting || attempt == kCountRetries) {
            return;
        }
    }
}

} // namespace meter
