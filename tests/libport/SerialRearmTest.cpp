// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library's re-arming of an 8250's count at each gate, its end
// once the port's settings are set again, and CTSWAIT on a proven count: on
// an emulated 8250 (/dev/ttyS70, a name this machine does not have) and an
// FTDI adapter, with a /proc of the test's choosing.
#include "libport/serial/SerialLibrary.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libport::serial::SerialLibrary;
using Model = EmulatedSerial::Model;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kUart = 0;

class SerialRearm : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch_ / "empty-proc");
        devices_.mapPorts();
    }
    void TearDown() override
    {
        library_.reset();
        fs::remove_all(scratch_);
    }

    SerialLibrary& Library(const std::string& procRoot = "/proc")
    {
        SerialLibrary::Places places;
        places.systemMapFile = (scratch_ / "ports.conf").string();
        places.procRoot = procRoot;
        library_ = std::make_unique<SerialLibrary>(places);
        return *library_;
    }

    /// Toggles CTS until the port's count is proven.
    bool Prove(SerialLibrary& library)
    {
        for (int i = 0; i < 400; ++i) {
            if (library.CtsCount(nullptr) == PORT_COUNTS) {
                return true;
            }
            devices_.setCts(kUart, i % 2 == 0);
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    /// Polls `what` for up to a second.
    template <class What> static bool Becomes(What what)
    {
        for (int i = 0; i < 200 && !what(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return what();
    }

    EmulatedSerial devices_{
        {{"ttyS70", Model::uart8250()}, {"ttyUSB0", Model::ftdi()}, {"ttyUSB1", Model::pl2303()}}};
    fs::path scratch_ = testing::TempDir() + "serial_rearm_" + std::to_string(getpid());
    std::unique_ptr<SerialLibrary> library_;
};

// TIMEINIT returns once the rearm's wait has reached the kernel: a change
// right after the gate's first count is counted, though the interrupt was
// off (a resume) when the gate began. (The emulation serves requests in the
// order they come, so the race of a late watcher thread seldom shows here;
// a rearm that does not switch the interrupt on does.)
TEST_F(SerialRearm, TheFirstCountComesAfterTheRearmReachedTheKernel)
{
    SerialLibrary& library = Library();
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library));
    for (int gate = 0; gate < 5; ++gate) {
        SCOPED_TRACE("gate " + std::to_string(gate));
        devices_.resume(kUart);
        library.RestartClock();
        port_cts_count first{};
        ASSERT_EQ(library.CtsCount(&first), PORT_COUNTS);
        devices_.setCts(kUart, first.level == 0);
        std::this_thread::sleep_for(5ms);
        port_cts_count second{};
        ASSERT_EQ(library.CtsCount(&second), PORT_COUNTS) << "the change went uncounted";
        EXPECT_EQ(second.changes - first.changes, 1U);
    }
}

// Where /proc cannot be read, nothing shows that the rearm's wait reached the
// kernel: the port samples until that wait has ended with a change.
TEST_F(SerialRearm, NothingIsArmedWhereProcCannotBeRead)
{
    SerialLibrary& library = Library((scratch_ / "empty-proc").string());
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library));
    library.RestartClock();
    EXPECT_EQ(library.CtsCount(nullptr), PORT_SAMPLES);
    ASSERT_TRUE(Becomes([&] { return devices_.pendingWaits(kUart) == 1; }));
    port_cts_count ignored{};
    devices_.setCts(kUart, library.Cts() == 0);
    EXPECT_TRUE(Becomes([&] { return library.CtsCount(&ignored) == PORT_COUNTS; })) << "the wait ended";
}

// Settings set again end the count for the opening, and its interrupt: also
// the same settings under another name (COM1 and COM2 on one device), which
// the kernel skips; and no later gate switches it on again.
TEST_F(SerialRearm, SettingsSetAgainEndTheCountForGood)
{
    struct Case {
        const char* what;
        const char* second;
    };
    for (const Case& c :
         {Case{"other settings", "COM1,19200,N,8,1"}, Case{"one device, two names", "COM2,9600,N,8,1"}}) {
        SCOPED_TRACE(c.what);
        setenv("PORT_COM2", devices_.devicePath(kUart).c_str(), 1);
        SerialLibrary& library = Library();
        ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
        ASSERT_TRUE(Prove(library));
        ASSERT_TRUE(devices_.modemStatusInterrupt(kUart));
        ASSERT_TRUE(library.Open(c.second));
        EXPECT_EQ(library.CtsCount(nullptr), PORT_SAMPLES);
        EXPECT_FALSE(devices_.modemStatusInterrupt(kUart)) << "the interrupt stayed on";
        library.RestartClock();
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(devices_.modemStatusInterrupt(kUart)) << "a gate switched it on again";
        EXPECT_EQ(library.CtsCount(nullptr), PORT_SAMPLES);
        library_.reset();
        devices_.mapPorts();
    }
}

// Settings set while the watcher still proves the count end it too: its next
// wait would switch the interrupt on again, and a fast line would then raise
// one interrupt per change for a port that only samples.
TEST_F(SerialRearm, SettingsSetBeforeTheProofEndTheWatcher)
{
    SerialLibrary& library = Library();
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Becomes([&] { return devices_.pendingWaits(kUart) == 1; })) << "the watcher waits";
    ASSERT_TRUE(library.Open("COM1,19200,N,8,1"));
    EXPECT_FALSE(devices_.modemStatusInterrupt(kUart));
    for (int i = 0; i < 10; ++i) {
        devices_.setCts(kUart, i % 2 == 0);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(devices_.modemStatusInterrupt(kUart)) << "a wait switched it on again";
    EXPECT_EQ(library.CtsCount(nullptr), PORT_SAMPLES);
}

// CTSWAIT sleeps in the driver's wait where the count is proven (an 8250)
// or the driver wakes a wait at each status packet (pl2303), returns at the
// change, or at the timeout on a still line; an FTDI adapter is not asked
// (each sample already sleeps in a USB round trip), nor is a closed port.
TEST_F(SerialRearm, WaitSleepsUntilTheChange)
{
    struct Case {
        const char* config;
        std::size_t device;
        bool prove;
    };
    SerialLibrary& library = Library();
    EXPECT_EQ(library.CtsWait(0, 1000), -1) << "no port";
    ASSERT_TRUE(library.Open("COM2,9600,N,8,1"));
    EXPECT_EQ(library.CtsWait(0, 1000), -1) << "ftdi_sio";
    ASSERT_TRUE(library.Open("COM3,9600,N,8,1"));
    EXPECT_EQ(library.CtsWait(0, 1000), -1) << "a cached port is paced, not waited on";
    for (const Case& c : {Case{"COM1,9600,N,8,1", kUart, true}}) {
        SCOPED_TRACE(c.config);
        ASSERT_TRUE(library.Open(c.config));
        if (c.prove) {
            ASSERT_TRUE(Prove(library));
        }
        for (int change = 0; change < 3; ++change) {
            const std::int16_t level = library.Cts();
            EXPECT_EQ(library.CtsWait(level == 0 ? 1 : 0, 1000), 1) << "it differs already";
            std::jthread flip([&] {
                std::this_thread::sleep_for(30ms);
                devices_.setCts(c.device, level == 0);
            });
            const auto start = Clock::now();
            EXPECT_EQ(library.CtsWait(level, 1'000'000), 1);
            const auto waited = Clock::now() - start;
            EXPECT_GE(waited, 25ms) << "it slept until the change";
            EXPECT_LT(waited, 500ms);
            flip.join();
        }
        const auto start = Clock::now();
        EXPECT_EQ(library.CtsWait(library.Cts(), 20'000), 0) << "a still line";
        EXPECT_GE(Clock::now() - start, 20ms);
    }
}

} // namespace
} // namespace tests
