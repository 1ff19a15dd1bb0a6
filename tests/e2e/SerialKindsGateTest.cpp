// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own gate (FrequencyGate through Module1) on the serial Port
// library, on an emulated device of every kind of driver, for square waves
// from 1 Hz to 100 kHz, half high and 1 % pulses. What a user must be able to
// rely on: below the port's limit, a reading drawn unmarked is within 1 % (or
// one count) of the signal; a reading at or above the limit is marked (a
// faster signal may read lower, unmarked: the reading's note says so); a port
// that cannot see CTS shows no number; an 8250's count, which shows its
// merged changes, is never off unmarked, and exact while each phase outlasts
// its interrupt latency. Prints a line per row, and per kind its limit, the
// share of readings below it within one count, and the CPU the gates took of
// one core.
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"
#include "tests/support/EmulatedSerial.h"
#include "tests/support/IdlePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono_literals;
using Model = EmulatedSerial::Model;
using readings::ReadingMethod;

/// The CPU this thread (the gate's, the window's in the program) has used:
/// not the emulation's threads, which stand in for the kernel.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class Sees { CountedDelta, CountedLevel, Sampled, Nothing };

struct Kind {
    const char* name;
    EmulatedSerial::Device device;
    Sees sees;
    /// Counted: the driver's merge window (8250 latency, pl011/GPIO lag).
    /// Sampled: the least time a sample can stand for (a cached status's
    /// refresh); the samples' own spacing, measured, is added.
    double windowS;
};

/// How a row stands against the kind's limit: a phase shorter than the
/// window is beyond it; one longer than twice the window is within it.
enum class Against { Within, Near, Beyond };

Against Classify(double shortestPhaseS, double windowS)
{
    if (shortestPhaseS <= windowS) {
        return Against::Beyond;
    }
    return shortestPhaseS > 2 * windowS ? Against::Within : Against::Near;
}

/// The time between two samples the gate can take on the open port.
double SampleSpacingS(binding::PortLibrary& port)
{
    constexpr int samples = 40;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        port.TIMEREAD();
        port.CTS();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / samples;
}

/// Drives a slow wave until the port's count is proven (or three seconds went by).
bool ProveCount(EmulatedSerial& devices, binding::PortLibrary& port)
{
    devices.driveCts(0, 20);
    binding::CtsCount count{};
    for (int i = 0; i < 300; ++i) {
        if (port.CTSCOUNT(&count) == binding::kPortCounts) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SerialKindsGate, EveryKindHonestFromOneHertzToAHundredKilohertz)
{
    setenv("PORT_COM2", "/nonexistent/plostera-com2", 1);
    const std::vector<Kind> kinds = {
        {"8250", {"ttyS70", Model::uart8250()}, Sees::CountedDelta, 10e-6},
        {"8250 polled", {"ttyS70", Model::uart8250Polled()}, Sees::Sampled, 0},
        {"pl011", {"ttyAMA0", Model::pl011()}, Sees::CountedLevel, 20e-6},
        {"GPIO", {"ttymxc0", Model::gpioCts()}, Sees::CountedLevel, 50e-6},
        {"ftdi_sio", {"ttyUSB0", Model::ftdi()}, Sees::Sampled, 0},
        {"cp210x", {"ttyUSB0", Model::cp210x()}, Sees::Sampled, 0},
        {"pl2303", {"ttyUSB0", Model::pl2303()}, Sees::Sampled, 1e-3},
        {"ch341", {"ttyUSB0", Model::ch341()}, Sees::Sampled, 1e-3},
        {"cdc_acm", {"ttyACM0", Model::cdcAcm()}, Sees::Nothing, 0},
    };
    const std::vector<double> rates = {1, 10, 100, 1e3, 1e4, 1e5};
    const std::vector<double> duties = {0.5, 0.01};
    binding::Module1 port;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EmulatedSerial devices({kind.device});
        devices.mapPorts();
        ASSERT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
        port.DTR(1);
        const bool counted = kind.sees == Sees::CountedDelta || kind.sees == Sees::CountedLevel;
        if (counted) {
            ASSERT_TRUE(ProveCount(devices, port)) << "the count was never proven";
        }
        const double window = kind.sees == Sees::Sampled ? kind.windowS + SampleSpacingS(port) : kind.windowS;
        // A half-high wave is within the limit below this; a sampled reading
        // twice as high is beyond any reckoning of it.
        const double limitHz = 1 / (4 * window);
        int within = 0;
        int withinOne = 0;
        double cpu = 0;
        double wall = 0;
        for (double hz : rates) {
            for (double duty : duties) {
                SCOPED_TRACE(std::to_string(hz) + " Hz, duty " + std::to_string(duty));
                devices.driveWave(0, hz, duty);
                const Against against = Classify(std::min(duty, 1 - duty) / hz, window);
                const int gates = hz <= 10 ? 2 : 1;
                for (int gate = 0; gate < gates; ++gate) {
                    meter::FrequencyGate frequencyGate(port);
                    const double cpuBefore = CpuSeconds();
                    const auto start = std::chrono::steady_clock::now();
                    const std::int32_t reading = frequencyGate.Measure(IdlePump{}).hz;
                    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    cpu += CpuSeconds() - cpuBefore;
                    const readings::Reading& shown = frequencyGate.LastReading();
                    const double off = std::abs(reading - hz);
                    const double tolerance = std::max(1.0, 0.01 * hz);
                    std::printf("%-12s %8.0f Hz duty %4.2f: %8d %s%s\n", kind.name, hz, duty, reading,
                                shown.method == ReadingMethod::Counted   ? "counted"
                                : shown.method == ReadingMethod::Sampled ? "sampled"
                                                                         : "no number",
                                shown.mark.marked ? " marked" : "");
                    if (kind.sees == Sees::Nothing) {
                        EXPECT_NE(shown.method, ReadingMethod::Counted) << "cdc_acm never a number";
                        EXPECT_NE(shown.method, ReadingMethod::Sampled) << "cdc_acm never a number";
                        continue;
                    }
                    const bool accurate = off <= tolerance;
                    if (against == Against::Within) {
                        EXPECT_TRUE(accurate || shown.mark.marked) << "unmarked and off: " << reading;
                        ++within;
                        withinOne += accurate ? 1 : 0;
                    }
                    if (kind.sees == Sees::CountedDelta && shown.method == ReadingMethod::Counted) {
                        EXPECT_TRUE(accurate || shown.mark.marked) << "an 8250's merges show: " << reading;
                    }
                    if (kind.sees == Sees::Sampled && reading >= 2 * limitHz) {
                        EXPECT_TRUE(shown.mark.marked) << "at or above the limit, unmarked: " << reading;
                    }
                }
            }
        }
        std::printf("%-12s limit %.0f Hz (shortest phase > %.0f us); within one count below it: %d of %d; "
                    "CPU %.0f %% of one core\n",
                    kind.name, kind.sees == Sees::Nothing ? 0.0 : limitHz, 2e6 * window, withinOne, within,
                    wall > 0 ? 100 * cpu / wall : 0.0);
        devices.stopCts();
        port.CLOSECOM();
    }
}

// Drivers whose view the library must not take on trust: the SBSA UART and
// the MAX310x never report CTS (their readings are no number, never " 0 Hz"),
// and a driver the library does not know (sc16is7xx counts levels in a
// threaded handler and gives that cached level to TIOCMGET, so its pair is
// always consistent while pairs of changes inside its latency vanish) is
// never counted: at 5 kHz its count would read low in black.
TEST(SerialKindsGate, BlindAndUnknownDriversNeverReadInBlack)
{
    setenv("PORT_COM2", "/nonexistent/plostera-com2", 1);
    struct Row {
        const char* name;
        EmulatedSerial::Device device;
        bool blind;
        double hz;
    };
    binding::Module1 port;
    for (const Row& row : {
             Row{"sbsa-uart", {"ttyAMA0", Model::sbsaUart()}, true, 100},
             Row{"max310x", {"ttyMAX0", Model::max310x()}, true, 100},
             Row{"sc16is7xx", {"ttySC0", Model::sc16is7xx()}, false, 100},
             Row{"sc16is7xx", {"ttySC0", Model::sc16is7xx()}, false, 5000},
         }) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(row.hz) + " Hz");
        EmulatedSerial devices({row.device});
        devices.mapPorts();
        ASSERT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
        // Long enough for a watcher to prove a count, had it been let to.
        devices.driveCts(0, 20);
        std::this_thread::sleep_for(1s);
        devices.driveWave(0, row.hz, 0.5);
        for (int gate = 0; gate < 2; ++gate) {
            meter::FrequencyGate frequencyGate(port);
            const std::int32_t reading = frequencyGate.Measure(IdlePump{}).hz;
            const readings::Reading& shown = frequencyGate.LastReading();
            std::printf("%-10s %6.0f Hz: %6d %s%s\n", row.name, row.hz, reading,
                        shown.method == ReadingMethod::Counted   ? "counted"
                        : shown.method == ReadingMethod::Sampled ? "sampled"
                                                                 : "no number",
                        shown.mark.marked ? " marked" : "");
            if (row.blind) {
                EXPECT_EQ(shown.method, ReadingMethod::Blind) << "no number where CTS is never seen";
            } else {
                EXPECT_NE(shown.method, ReadingMethod::Counted) << "an unknown driver's count, trusted";
            }
        }
        devices.stopCts();
        port.CLOSECOM();
    }
}

} // namespace
} // namespace tests
