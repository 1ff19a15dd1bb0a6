// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"

#include "language/UserLanguage.h"
#include "meter/OutsideText.h"

#include <algorithm>
#include <array>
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

void FrequencyGate::TakeEdges()
{
    std::array<binding::CtsEdge, kEdgesAtOnce> edges{};
    for (int call = 0; call < kEdgeCallsPerCount; ++call) {
        const binding::EdgesAnswer taken = port_.CTSEDGES(edges.data(), kEdgesAtOnce);
        for (binding::EdgesAnswer i = 0; i < std::min(taken, kEdgesAtOnce); ++i) {
            rises_.Note(edges[static_cast<std::size_t>(i)]);
        }
        if (taken < kEdgesAtOnce) {
            return;
        }
    }
}

void FrequencyGate::RestartClock()
{
    // The old clock read and the restart lie between two reads of the
    // program's own clock: the rises carried over are known to that much less.
    const auto before = std::chrono::steady_clock::now();
    const binding::ElapsedNs oldClockNs = port_.TIMEREADNS();
    port_.TIMEINIT();
    const auto took = std::chrono::steady_clock::now() - before;
    if (oldClockNs < 0) {
        rises_.Restart();
        return;
    }
    rises_.ClockRestarted(oldClockNs, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
}

void FrequencyGate::NoteSampledRise(binding::ElapsedNs afterNs, std::int32_t count)
{
    const binding::ElapsedNs beforeNs = port_.TIMEREADNS();
    if (beforeNs < 0 || afterNs < 0 || beforeNs < afterNs) {
        return;
    }
    // Numbered as the port's count would number a rise: two changes a period.
    rises_.Note(TimedRises::Rise{afterNs + (beforeNs - afterNs) / 2, (beforeNs - afterNs + 1) / 2,
                                 static_cast<std::uint32_t>(count) * 2});
}

} // namespace meter
