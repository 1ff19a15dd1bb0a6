#pragma once

#include "port/PortLibrary.h"

#include <cstdint>
#include <string>

namespace meter {

/// Counts the rises of the CTS input during one second of the library's clock.
class FrequencyGate {
public:
    static constexpr port::ElapsedMs kGateMs = 1000;

    explicit FrequencyGate(port::PortLibrary& port) : port_(port) {}

    /// Runs one gate and returns the number of rises counted. pump() handles
    /// the pending window events and runs after every sample.
    template <class Pump> std::int32_t Measure(Pump&& pump);

    /// The reading text for a count: " 440 Hz".
    static std::string FormatReading(std::int32_t count);

private:
    port::PortLibrary& port_;
};

template <class Pump> std::int32_t FrequencyGate::Measure(Pump&& pump)
{
    port_.REALTIME(-1);
    port_.TIMEINIT();
    std::int32_t count = 0;
    // The first sample of a gate has no earlier sample to rise from: it only
    // sets the level that the next sample is compared with.
    if (port_.TIMEREAD() < kGateMs) {
        port::LineSample previous = port_.CTS();
        pump();
        while (port_.TIMEREAD() < kGateMs) {
            const port::LineSample sample = port_.CTS();
            count += sample > previous ? 1 : 0;
            previous = sample;
            pump();
        }
    }
    port_.REALTIME(0);
    return count;
}

} // namespace meter
