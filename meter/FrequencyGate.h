// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/PassWindows.h"
#include "meter/Reading.h"
#include "meter/TickPasses.h"
#include "port/PortLibrary.h"

#include <cstdint>
#include <string>

namespace meter {

/// Counts the rises of the CTS input during one second of the library's clock.
class FrequencyGate {
public:
    static constexpr port::ElapsedMs kGateMs = 1000;
    static_assert(TickPasses::kTicks == kGateMs, "every tick of a gate has its place");

    explicit FrequencyGate(port::PortLibrary& port) : port_(port) {}

    /// Runs one gate and returns the number of rises counted. pump() handles
    /// the pending window events and runs after every sample.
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
    port::PortLibrary& port_;
    TickPasses passes_;
    PassWindows windows_;
    Reading reading_;
};

template <class Pump> std::int32_t FrequencyGate::Measure(Pump&& pump)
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
