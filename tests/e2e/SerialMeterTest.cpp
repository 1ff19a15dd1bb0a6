// SPDX-License-Identifier: GPL-3.0-or-later
// The whole meter on the serial Port library, on emulated serial devices
// (umockdev) whose CTS the test drives at a slow rate, on the X server that
// with_xvfb.sh started. Never on a real port: COM1 and COM2 are mapped to the
// testbed's devices, which this machine does not have.
#include "tests/e2e/ChildProcess.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace tests {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCom1 = 0;
constexpr std::size_t kCom2 = 1;
constexpr double kDrivenHz = 5.0;

/// Runs a helper of ours outside the testbed and returns what it printed.
std::string OutputOf(const std::string& command)
{
    const std::string line = "env -u LD_PRELOAD -u UMOCKDEV_DIR " + command + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    return output;
}

/// The count Label1 shows, once it shows one within `limit`.
std::optional<int> ReadingOnScreen(std::chrono::seconds limit)
{
    const std::regex reading("([0-9]+) *Hz");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string text = OutputOf("bash " E2E_DIR "/label1_text.sh");
        if (std::regex_search(text, match, reading)) {
            return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

std::string MeterWindow()
{
    return OutputOf("xdotool search --onlyvisible --name '^k.k. TRAMILOK$'");
}

TEST(SerialMeter, ReadsTheDrivenRateHoldsTheLinesAndDropsThemAtTheEnd)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_xvfb.sh";
    EmulatedSerial serial;
    serial.driveCts(kCom2, kDrivenHz);

    std::vector<std::string> extra = serial.portEnvironment();
    extra.push_back("LD_LIBRARY_PATH=" PLOSTERA_SERIAL_DIR);
    ChildProcess meter(PLOSTERA_PROGRAM, ChildProcess::EnvironmentWith(extra, {}));

    const std::optional<int> reading = ReadingOnScreen(30s);
    ASSERT_TRUE(reading.has_value()) << "no reading on the screen";
    std::printf("Label1 reads %d Hz for CTS driven at %.0f Hz\n", *reading, kDrivenHz);
    EXPECT_GE(*reading, static_cast<int>(kDrivenHz) - 1);
    EXPECT_LE(*reading, static_cast<int>(kDrivenHz) + 1);

    // Start-up opened COM2 and holds it at the working levels; COM1 was
    // never touched.
    EXPECT_TRUE(serial.dtr(kCom2));
    EXPECT_FALSE(serial.rts(kCom2));
    EXPECT_FALSE(serial.breakOn(kCom2));
    EXPECT_GT(serial.ctsReads(kCom2), 0);
    EXPECT_FALSE(serial.dtr(kCom1));

    const std::string window = MeterWindow();
    ASSERT_FALSE(window.empty());
    OutputOf("xdotool mousemove --window " + window.substr(0, window.find('\n')) + " 188 136 click 1");
    EXPECT_EQ(meter.WaitForExit(20s), std::optional<int>(0));

    EXPECT_FALSE(serial.dtr(kCom2));
    EXPECT_FALSE(serial.rts(kCom2));
    EXPECT_FALSE(serial.breakOn(kCom2));
}

/// Waits until Label1 shows a reading that `wanted` accepts; the last one seen.
template <class Wanted> std::optional<int> ReadingOnScreenThat(Wanted wanted, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<int> reading;
    while (std::chrono::steady_clock::now() < deadline) {
        reading = ReadingOnScreen(2s);
        if (reading && wanted(*reading)) {
            return reading;
        }
    }
    return reading;
}

// The README's adapter: started as from the desktop menu (no PORT_COMn), the
// user's mapping file names the adapter on COM2 by its stable name, and the
// meter starts on it without a message. Pulled out it reads 0; plugged in
// again, a click on the chosen COM2 measures it again.
TEST(SerialMeter, AdapterMappedInTheUsersFileSurvivesAReplug)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_xvfb.sh";
    EmulatedSerial serial;
    serial.driveCts(kCom2, kDrivenHz);
    const std::string config = "/tmp/plostera-e2e-config-" + std::to_string(getpid());
    std::filesystem::create_directories(config + "/plostera");
    // COM1 too, to a path that does not exist: nothing may reach a real port.
    std::ofstream(config + "/plostera/ports.conf") << "COM2 = " << serial.stableName(kCom2) << "\n"
                                                   << "COM1 = /nonexistent/plostera-com1\n";

    ChildProcess meter(
        PLOSTERA_PROGRAM,
        ChildProcess::EnvironmentWith({"XDG_CONFIG_HOME=" + config, "LD_LIBRARY_PATH=" PLOSTERA_SERIAL_DIR},
                                      {"PORT_COM1", "PORT_COM2"}));
    auto nearDriven = [](int hz) { return hz >= kDrivenHz - 1 && hz <= kDrivenHz + 1; };
    EXPECT_TRUE(ReadingOnScreenThat(nearDriven, 30s).has_value());
    EXPECT_EQ(OutputOf("xdotool search --onlyvisible --name '^PLOSTERA$'"), "") << "no message at start-up";
    EXPECT_TRUE(serial.dtr(kCom2));

    serial.unplug(kCom2);
    EXPECT_EQ(ReadingOnScreenThat([](int hz) { return hz == 0; }, 20s), std::optional<int>(0));
    serial.replug(kCom2);
    serial.driveCts(kCom2, kDrivenHz);
    const std::string window = MeterWindow();
    ASSERT_FALSE(window.empty());
    // Option2: 4680, 2880 twips = 312, 192 pixels; its caption's circle.
    OutputOf("xdotool mousemove --window " + window.substr(0, window.find('\n')) + " 320 200 click 1");
    const std::optional<int> again = ReadingOnScreenThat(nearDriven, 30s);
    EXPECT_TRUE(again && nearDriven(*again)) << "last reading " << again.value_or(-1);
    EXPECT_TRUE(serial.dtr(kCom2)) << "the working levels on the new device";

    OutputOf("xdotool mousemove --window " + window.substr(0, window.find('\n')) + " 188 136 click 1");
    EXPECT_EQ(meter.WaitForExit(20s), std::optional<int>(0));
    std::filesystem::remove_all(config);
}

} // namespace
} // namespace tests
