// SPDX-License-Identifier: GPL-3.0-or-later
// A sampling gate times the rises it sees between the samples that bracket
// them: where each sample is a device's round trip (a USB adapter) it reads
// the clock before every sample, so a rise is known to two samples, and the
// value it gives lies within the uncertainty it states.
#include "meter/FrequencyGate.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tests {
namespace {

struct RoundTrip {
    const char* what;
    std::int64_t tripNs;
    double hz;
};

TEST(SampledRises, EachRiseIsTimedBetweenTheSamplesThatBracketIt)
{
    for (const RoundTrip& c : {RoundTrip{"a USB round trip of 1 ms", 1'000'000, 50.3},
                               RoundTrip{"a USB round trip of 0.3 ms", 300'000, 10.7},
                               RoundTrip{"a round trip of 0.37 ms, 440.25 Hz", 370'000, 440.25}}) {
        SCOPED_TRACE(c.what);
        FakePort fake;
        std::int64_t nowNs = 0;
        fake.fineClock = [&] { return nowNs; };
        fake.clock = [&] { return static_cast<binding::ElapsedMs>(nowNs / 1'000'000); };
        // Each sample takes the round trip and shows the line halfway through it.
        fake.line = [&] {
            nowNs += c.tripNs;
            const double periods = static_cast<double>(nowNs - c.tripNs / 2) * 1e-9 * c.hz + 0.37;
            return static_cast<binding::LineSample>(periods - std::floor(periods) < 0.5 ? 1 : 0);
        };
        fake.view = [&](binding::CtsView& view) {
            view.sight = PORT_SIGHT_FRESH;
            view.counting = PORT_COUNTING_NONE;
            view.refresh_ns = c.tripNs;
            return binding::ViewAnswer{1};
        };
        meter::FrequencyGate gate(fake, [&](binding::ElapsedNs ns) { nowNs += ns; });
        const readings::Reading reading = gate.Measure([] {});
        ASSERT_EQ(reading.method, readings::ReadingMethod::Sampled);
        ASSERT_FALSE(reading.mark.marked) << reading.Note();
        ASSERT_TRUE(reading.precise.has_value());
        std::printf("%s: %d Hz, %s ± %s Hz\n", c.what, reading.hz, reading.precise->ValueText().c_str(),
                    reading.precise->UncertaintyText().c_str());
        EXPECT_NEAR(reading.precise->hz, c.hz, reading.precise->uncertaintyHz)
            << reading.precise->ValueText();
        // A rise known to a round trip either side: f · 2 trips over the span.
        EXPECT_LE(reading.precise->uncertaintyHz, c.hz * 2.2 * static_cast<double>(c.tripNs) / 0.9e9)
            << "bracketed by the samples on either side, not by the windows of many samples";
    }
}

} // namespace
} // namespace tests
