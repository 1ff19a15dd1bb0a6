// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own gate (FrequencyGate through Module1) on the serial Port
// library, on an emulated 8250 whose TIOCMIWAIT answers 5 to 50 us after
// each change, at random: a 50 Hz line reads a precise frequency within
// 0.01 Hz, and the uncertainty the reading states covers its error, in at
// least 9 of 10 gates that give one; and at least 8 of 10 gates give one
// (a gate marked, as when the machine held up its first count, gives none).
// (What the wake-ups' lateness really is here, beyond the emulated 5-50 us,
// is told in tests/libport/SerialEdgesTest.cpp.)
// Prints each gate's value, error and stated uncertainty.
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"
#include "tests/support/EmulatedSerial.h"
#include "tests/support/IdlePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tests {
namespace {

using namespace std::chrono_literals;
using Model = EmulatedSerial::Model;
using readings::ReadingMethod;

TEST(SerialKindsPrecise, FiftyHertzOnAnEightTwoFiftyWithLateWakeUps)
{
    constexpr double kHz = 50;
    constexpr int kGates = 20;
    setenv("PORT_COM2", "/nonexistent/plostera-com2", 1);
    EmulatedSerial devices({{"ttyS70", Model::uart8250LateWakes()}});
    devices.mapPorts();
    binding::Module1 port;
    ASSERT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
    devices.driveCts(0, kHz);
    binding::CtsCount count{};
    for (int i = 0; i < 300 && port.CTSCOUNT(&count) != binding::kPortCounts; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(port.CTSCOUNT(&count), binding::kPortCounts) << "the count was never proven";
    meter::FrequencyGate gate(port);
    gate.Measure(IdlePump{}); // the first gate starts the library's timing
    int precise = 0;
    int withinGoal = 0;
    int covered = 0;
    for (int i = 0; i < kGates; ++i) {
        const readings::Reading reading = gate.Measure(IdlePump{});
        EXPECT_EQ(reading.method, ReadingMethod::Counted);
        if (!reading.precise) {
            std::printf("gate %d: %d Hz, no precise value%s %s\n", i, reading.hz,
                        reading.mark.marked ? " (marked)" : "", reading.mark.note.c_str());
            continue;
        }
        ++precise;
        const double error = reading.precise->hz - kHz;
        withinGoal += std::abs(error) <= 0.01 ? 1 : 0;
        covered += std::abs(error) <= reading.precise->uncertaintyHz ? 1 : 0;
        std::printf("gate %d: %d Hz, precise %.5f Hz ± %.5f, error %+.5f Hz\n", i, reading.hz,
                    reading.precise->hz, reading.precise->uncertaintyHz, error);
    }
    devices.stopCts();
    port.CLOSECOM();
    std::printf("%d of %d gates with a precise value\n", precise, kGates);
    EXPECT_GE(precise * 10, kGates * 8);
    EXPECT_GE(withinGoal * 10, precise * 9) << "within 0.01 Hz";
    EXPECT_GE(covered * 10, precise * 9) << "the stated uncertainty covers the error";
}

} // namespace
} // namespace tests
