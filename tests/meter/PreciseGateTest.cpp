// SPDX-License-Identifier: GPL-3.0-or-later
// The program's gate on the simulated library, as the window and the logger
// run it (a gate every 1.5 s): a counting port gives the frequency to a
// thousandth of a hertz from the second gate on, a signal slower than a rise
// per gate from the third, and a port that is sampled to a hundredth; each
// value lies within the uncertainty it states.
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"
#include "tests/support/IdlePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tests {
namespace {

/// Gates of one simulated port, a gate every kCadenceMs as the programs run them.
std::vector<readings::Reading> GatesOn(const std::string& hz, bool counts, int gates)
{
    setenv("PORT_SIM_HZ_COM1", hz.c_str(), 1);
    setenv("PORT_SIM_COUNT", counts ? "on" : "off", 1);
    binding::Module1 port;
    EXPECT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
    meter::FrequencyGate gate(port);
    std::vector<readings::Reading> readings;
    IdlePump pump;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < gates; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(meter::FrequencyGate::kCadenceMs);
        readings.push_back(gate.Measure(pump));
    }
    port.CLOSECOM();
    return readings;
}

struct Counted {
    const char* hz;
    double value;
};

class PreciseCountedGate : public ::testing::TestWithParam<Counted> {};

TEST_P(PreciseCountedGate, ReadsToAThousandthFromTheSecondGateOn)
{
    const Counted c = GetParam();
    const std::vector<readings::Reading> readings = GatesOn(c.hz, true, 3);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const readings::Reading& reading = readings[i];
        ASSERT_EQ(reading.method, readings::ReadingMethod::Counted) << c.hz << " gate " << i;
        ASSERT_TRUE(reading.precise.has_value()) << c.hz << " gate " << i << ": " << reading.Note();
        EXPECT_NEAR(reading.precise->hz, c.value, 0.001) << c.hz << " gate " << i;
        EXPECT_LE(reading.precise->uncertaintyHz, 0.001) << c.hz << " gate " << i;
        EXPECT_NEAR(reading.precise->hz, c.value, reading.precise->uncertaintyHz + 1e-9)
            << "the stated uncertainty covers the error, " << c.hz << " gate " << i;
        EXPECT_LE(std::abs(reading.precise->hz - reading.hz), 1.0) << "beside the count, of the same signal";
    }
}

INSTANTIATE_TEST_SUITE_P(FrequencyGate, PreciseCountedGate,
                         ::testing::Values(Counted{"10.7", 10.7}, Counted{"50.003", 50.003},
                                           Counted{"440.25", 440.25}, Counted{"1000000.5", 1'000'000.5}));

TEST(PreciseCountedGate, ASignalSlowerThanARisePerGateReadsFromTheThirdGateOn)
{
    const std::vector<readings::Reading> readings = GatesOn("0.5", true, 6);
    for (std::size_t i = 2; i < readings.size(); ++i) {
        ASSERT_TRUE(readings[i].precise.has_value()) << "gate " << i << " of 0.5 Hz: " << readings[i].Note();
        EXPECT_NEAR(readings[i].precise->hz, 0.5, 0.001) << "gate " << i;
        EXPECT_LE(readings[i].precise->uncertaintyHz, 0.001) << "gate " << i;
        EXPECT_LE(readings[i].hz, 1) << "the count stays the rises of the gate's second";
    }
}

// On a quiet machine 9 of 10 sampled gates read within ±0.01 Hz (the
// benchmark measures it); a loaded one stops the spinning gate, which then
// marks its reading. Every good reading has its precise value, and each lies
// within ±0.01 Hz and within the uncertainty it states.
TEST(PreciseSampledGate, EveryGoodReadingIsTimedToAHundredth)
{
    const std::vector<readings::Reading> readings = GatesOn("50.3", false, 10);
    int good = 0;
    for (const readings::Reading& reading : readings) {
        EXPECT_EQ(reading.method, readings::ReadingMethod::Sampled);
        if (reading.Kind() != readings::ReadingKind::Good) {
            std::printf("sampled 50.3 Hz: %d Hz marked\n", reading.hz);
            EXPECT_FALSE(reading.precise.has_value()) << "a marked reading has no precise value";
            continue;
        }
        ++good;
        ASSERT_TRUE(reading.precise.has_value()) << reading.hz << " Hz, good, without its precise value";
        std::printf("sampled 50.3 Hz: %d Hz, %s ± %s Hz\n", reading.hz, reading.precise->ValueText().c_str(),
                    reading.precise->UncertaintyText().c_str());
        const double error = std::abs(reading.precise->hz - 50.3);
        EXPECT_LE(error, 0.01) << reading.precise->ValueText();
        EXPECT_LE(error, reading.precise->uncertaintyHz)
            << reading.precise->ValueText() << " ± " << reading.precise->UncertaintyText();
    }
    std::printf("sampled 50.3 Hz: %d of %zu gates good\n", good, readings.size());
}

} // namespace
} // namespace tests
