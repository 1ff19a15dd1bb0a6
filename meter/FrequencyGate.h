// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/CountedSpans.h"
#include "meter/PassWindows.h"
#include "meter/Reading.h"
#include "meter/TickPasses.h"
#include "port/PortLibrary.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace meter {

/// Counts the rises of the CTS input during one second of the library's clock.
///
/// How, the library's CTSCOUNT decides at the start of each gate:
/// - The open port counts its CTS changes itself: the gate reads that count
///   at its start, at every wake and once the clock has passed a second, and
///   lets the window's event loop wait in between (pump.Wait): no core spun,
///   no REALTIME. The reading is the rate over the time the port timed
///   (CountedSpans), exact whatever the scheduler did meanwhile.
/// - No port is open: the gate only waits out its second on the event loop,
///   and the reading says that nothing was measured. A port that opens and
///   counts mid-gate is counted from then on, and the reading marked.
/// - Otherwise (the port cannot count, or the library has no CTSCOUNT): the
///   gate samples CTS back to back under REALTIME, calling pump() after
///   every sample.
class FrequencyGate {
public:
    static constexpr port::ElapsedMs kGateMs = 1000;
    static_assert(TickPasses::kTicks == kGateMs, "every tick of a gate has its place");
    /// The longest a counting gate waits before it reads the count again. A
    /// port switched, closed or no longer counting mid-gate leaves the time
    /// since the last reading uncounted (the reading says so): at most this.
    static constexpr port::ElapsedMs kCountRefreshMs = 100;

    explicit FrequencyGate(port::PortLibrary& port) : port_(port) {}

    /// Runs one gate and returns its reading's count, the number FormatReading
    /// shows. pump() handles the pending window events and returns;
    /// pump.Wait(ms) handles them, waiting up to ms milliseconds for the first
    /// one. A pump without Wait (a plain function) is called in its place.
    template <class Pump> std::int32_t Measure(Pump&& pump);

    /// The reading text for a count: " 440 Hz".
    static std::string FormatReading(std::int32_t count);

    /// Where the thread was away from the latest gate's samples, and counts
    /// may have gone unseen: timed on the library's fine clock where it has
    /// one, else told by the passes in each tick of the millisecond clock.
    Absences LastGateAbsences() const;

    /// The latest gate's reading: its count, how it was taken and its mark.
    const Reading& LastReading() const noexcept { return reading_; }

private:
    /// Samples CTS back to back for the whole gate, under the strongest
    /// scheduling the library can give, calling pump() after every sample.
    template <class Pump> std::int32_t SampleGate(Pump& pump);
    /// Waits out the gate on the event loop, reading the port's own count.
    template <class Pump> std::int32_t CountingGate(Pump& pump);
    void TakeCount(CountedSpans& spans);

    port::PortLibrary& port_;
    TickPasses passes_;
    PassWindows windows_;
    Reading reading_;
};

template <class Pump> std::int32_t FrequencyGate::Measure(Pump&& pump)
{
    port::CtsCount ignored{};
    const port::CountAnswer answer = port_.CTSCOUNT(&ignored);
    if (answer == port::kPortCounts || answer == port::kNoPortOpen) {
        return CountingGate(pump);
    }
    return SampleGate(pump);
}

template <class Pump> std::int32_t FrequencyGate::CountingGate(Pump& pump)
{
    port_.TIMEINIT();
    // No samples: nothing of the sampling gate's absences stays to be read.
    passes_.Clear();
    windows_.Clear();
    CountedSpans spans;
    TakeCount(spans);
    port::ElapsedMs now = 0;
    while ((now = port_.TIMEREAD()) < kGateMs) {
        const port::ElapsedMs ms = std::min(kGateMs - now, kCountRefreshMs);
        if constexpr (requires { pump.Wait(ms); }) {
            pump.Wait(ms);
        } else {
            pump();
        }
        // A switch handled in that wait shows here as a new opening.
        TakeCount(spans);
    }
    // Taken once the clock has passed the gate, so the span covers it.
    TakeCount(spans);
    reading_ = spans.Finish();
    return reading_.hz;
}

template <class Pump> std::int32_t FrequencyGate::SampleGate(Pump& pump)
{
    port_.REALTIME(-1);
    port_.TIMEINIT();
    passes_.Clear();
    windows_.Clear();
    std::int32_t count = 0;
    std::uint32_t samples = 0;
    port::ElapsedMs last = 0;
    port::ElapsedMs now = port_.TIMEREAD();
    // The first sample of a gate has no earlier sample to rise from: it only
    // sets the level that the next sample is compared with.
    if (now < kGateMs) {
        passes_.Note(last, now, samples);
        windows_.Note(samples++, port_);
        last = now;
        port::LineSample previous = port_.CTS();
        pump();
        while ((now = port_.TIMEREAD()) < kGateMs) {
            passes_.Note(last, now, samples);
            windows_.Note(samples++, port_);
            last = now;
            const port::LineSample sample = port_.CTS();
            count += sample > previous ? 1 : 0;
            previous = sample;
            pump();
        }
    }
    // An absence at the end of the gate costs counts as much as one inside
    // it; the time past the gate's end costs none.
    passes_.Note(last, kGateMs, samples);
    windows_.End(samples, port_);
    port_.REALTIME(0);
    reading_ = {count, ReadingMethod::Sampled, ReadingMark::For(count, LastGateAbsences())};
    return count;
}

} // namespace meter
