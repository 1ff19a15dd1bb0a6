// SPDX-License-Identifier: GPL-3.0-or-later
// The serial Port library's view of each kind of driver (CTSVIEW), read from
// the emulated devices' sysfs; an FTDI adapter's latency timer left alone;
// and the rules by which a UART's count is
// trusted: never a polled one's, switched on again when it stops, switched
// off once the port samples.
#include "tests/libport/EmulatedLibraryTest.h"
#include "tests/libport/LoadedPort.h"
#include "tests/libport/OpenError.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace tests {
namespace {

using namespace std::chrono_literals;
using Model = EmulatedSerial::Model;
using Counting = Model::Counting;

constexpr int togglesToProve = 400;
constexpr auto togglePause = 5ms;
constexpr std::int64_t kMs = 1'000'000;

class SerialView : public EmulatedLibraryTest {
protected:
    bool Counts()
    {
        port_cts_count count{};
        return port_->CTSCOUNT(&count) == 1;
    }

    /// Toggles CTS until the port counts (true) or `toggles` went by.
    bool ProvesItself(int toggles = togglesToProve)
    {
        for (int i = 0; i < toggles; ++i) {
            if (Counts()) {
                return true;
            }
            devices_->setCts(0, i % 2 == 0);
            std::this_thread::sleep_for(togglePause);
        }
        return Counts();
    }

    /// Polls `what` for up to a second.
    template <class What> bool Becomes(What what)
    {
        for (int i = 0; i < 200 && !what(); ++i) {
            std::this_thread::sleep_for(togglePause);
        }
        return what();
    }

    std::string LatencyTimerFile() const
    {
        std::ifstream file(devices_->testbedRoot() +
                           "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer");
        std::string value;
        std::getline(file, value);
        return value;
    }
};

// usb/core/endpoint.c shows an interval that is no whole number of ms in us.
Model HighSpeedPl2303()
{
    Model model = Model::pl2303();
    model.periodNs = kMs / 8;
    return model;
}

Model Unknown()
{
    Model model = Model::uart(Counting::None);
    model.driver = "mystery_uart";
    return model;
}

// What each driver lets a sample see and how it counts, as sysfs tells it.
TEST_F(SerialView, EachDriverAsSysfsShowsIt)
{
    struct Kind {
        const char* what;
        EmulatedSerial::Device device;
        std::int16_t sight;
        std::int16_t counting;
        std::int64_t leastRefreshNs; ///< refresh_ns at least this
        std::int64_t mostRefreshNs;  ///< and at most this
        const char* driver;
        /// shortest_phase_ns: a figure, or kTwiceRefresh (two USB round trips, as measured)
        std::int64_t shortestPhaseNs;
    };
    // The library's stated worst-case interrupt latency of a UART (8250, pl011, GPIO).
    constexpr std::int64_t kStatedIrqNs = kMs / 10;
    constexpr std::int64_t kTwiceRefresh = -2;
    constexpr std::int64_t any = INT64_MAX;
    for (const Kind& k : {
             Kind{"8250 with an irq",
                  {"ttyS70", Model::uart8250()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_DELTA,
                  0,
                  0,
                  "serial",
                  kStatedIrqNs},
             Kind{"8250 polled",
                  {"ttyS70", Model::uart8250Polled()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_POLLED,
                  0,
                  0,
                  "serial",
                  0},
             Kind{"pl011",
                  {"ttyAMA0", Model::pl011()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_LEVEL,
                  0,
                  0,
                  "uart-pl011",
                  kStatedIrqNs},
             Kind{"CTS on a GPIO",
                  {"ttymxc0", Model::gpioCts()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_LEVEL,
                  0,
                  0,
                  "imx-uart",
                  kStatedIrqNs},
             Kind{"ftdi_sio",
                  {"ttyUSB0", Model::ftdi()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_NONE,
                  kMs / 4,
                  any,
                  "ftdi_sio",
                  kTwiceRefresh},
             Kind{"cp210x",
                  {"ttyUSB0", Model::cp210x()},
                  PORT_SIGHT_FRESH,
                  PORT_COUNTING_NONE,
                  kMs / 4,
                  any,
                  "cp210x",
                  kTwiceRefresh},
             Kind{"pl2303",
                  {"ttyUSB0", Model::pl2303()},
                  PORT_SIGHT_CACHED,
                  PORT_COUNTING_NONE,
                  kMs,
                  kMs,
                  "pl2303",
                  kMs},
             Kind{"ch341",
                  {"ttyUSB0", Model::ch341()},
                  PORT_SIGHT_CACHED,
                  PORT_COUNTING_NONE,
                  kMs,
                  kMs,
                  "ch341-uart",
                  kMs},
             Kind{"pl2303 on a high-speed hub, polled every 125 us",
                  {"ttyUSB0", HighSpeedPl2303()},
                  PORT_SIGHT_CACHED,
                  PORT_COUNTING_NONE,
                  kMs / 8,
                  kMs / 8,
                  "pl2303",
                  kMs / 8},
             Kind{"cdc_acm",
                  {"ttyACM0", Model::cdcAcm()},
                  PORT_SIGHT_NONE,
                  PORT_COUNTING_NONE,
                  0,
                  0,
                  "cdc_acm",
                  0},
             Kind{"sbsa-uart: get_mctrl gives 0",
                  {"ttyAMA0", Model::sbsaUart()},
                  PORT_SIGHT_NONE,
                  PORT_COUNTING_NONE,
                  0,
                  0,
                  "sbsa-uart",
                  0},
             Kind{"max310x: get_mctrl gives DSR and CAR only",
                  {"ttyMAX0", Model::max310x()},
                  PORT_SIGHT_NONE,
                  PORT_COUNTING_NONE,
                  0,
                  0,
                  "max310x",
                  0},
         }) {
        SCOPED_TRACE(k.what);
        Emulate({k.device});
        port_cts_view view{};
        EXPECT_EQ(port_->CTSVIEW(&view), -1) << "no port open";
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1) << OpenErrorOf(PORT_SERIAL_LIBRARY);
        ASSERT_EQ(port_->CTSVIEW(&view), 1);
        EXPECT_EQ(view.sight, k.sight);
        EXPECT_EQ(view.counting, k.counting);
        EXPECT_GE(view.refresh_ns, k.leastRefreshNs);
        EXPECT_LE(view.refresh_ns, k.mostRefreshNs);
        EXPECT_STREQ(view.driver, k.driver);
        EXPECT_EQ(view.shortest_phase_ns,
                  k.shortestPhaseNs == kTwiceRefresh ? 2 * view.refresh_ns : k.shortestPhaseNs);
        EXPECT_EQ(view.proven_hz, 0) << "nothing proven";
        port_->CLOSECOM();
        EXPECT_EQ(port_->CTSVIEW(&view), -1) << "closed";
    }
}

// A driver the library does not know: it cannot tell, and leaves the view untouched.
TEST_F(SerialView, AnUnknownDriverCannotBeTold)
{
    Emulate({{"ttyS70", Unknown()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    port_cts_view view{};
    std::memset(&view, 0x5a, sizeof view);
    EXPECT_EQ(port_->CTSVIEW(&view), 0);
    EXPECT_EQ(view.sight, 0x5a5a);
}

// A driver the library does not know is never counted, however well its
// pair agrees (sc16is7xx returns the level its handler counted), nor asked
// for a count or a wait; nor is one that cannot see CTS.
TEST_F(SerialView, UnknownAndBlindDriversAreNeverCounted)
{
    for (const EmulatedSerial::Device& device : {
             EmulatedSerial::Device{"ttySC0", Model::sc16is7xx()},
             EmulatedSerial::Device{"ttyAMA0", Model::sbsaUart()},
         }) {
        SCOPED_TRACE(device.model.driver);
        Emulate({device});
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
        EXPECT_FALSE(ProvesItself(60));
        EXPECT_EQ(devices_->countRequests(0), 0);
    }
}

// ftdi_sio's latency timer paces only the bulk status packets, which the
// library never reads (a sample is ftdi_get_modem_status, a control
// transfer): the library leaves it as the user set it, opened or closed.
TEST_F(SerialView, FtdiLatencyTimerIsLeftAlone)
{
    Emulate({{"ttyUSB0", Model::ftdi()}, {"ttyUSB1", Model::ftdi()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(devices_->latencyTimer(0), 16);
    EXPECT_EQ(LatencyTimerFile(), "16");
    port_->CLOSECOM();
    EXPECT_EQ(devices_->latencyTimer(0), 16);
}

// A polled 8250 counts at most one change per poll: never trusted, and its
// modem-status interrupt is never switched on for it.
TEST_F(SerialView, APolledUartIsNeverCounted)
{
    Emulate({{"ttyS70", Model::uart8250Polled()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_FALSE(ProvesItself(40));
    EXPECT_EQ(devices_->countRequests(0), 0);
    EXPECT_FALSE(devices_->modemStatusInterrupt(0));
}

// Once counted, an 8250 whose modem-status interrupt goes off (a resume,
// another program's settings) is switched on again: by the next gate's
// TIMEINIT, or by the first pair whose level moved while the count did not;
// it samples in between and counts again afterwards.
TEST_F(SerialView, AStoppedCountIsSwitchedOnAgain)
{
    Emulate({{"ttyS70", Model::uart8250()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself());

    devices_->resume(0);
    ASSERT_FALSE(devices_->modemStatusInterrupt(0));
    port_->TIMEINIT();
    EXPECT_TRUE(Becomes([&] { return devices_->modemStatusInterrupt(0); })) << "TIMEINIT";
    EXPECT_TRUE(Counts());
    // A change ends that wait: umockdev serves one request per descriptor at
    // a time, so a wait left pending would hold up the next rearm's, where
    // the kernel would have ended it at the cancellation.
    port_cts_count before{};
    ASSERT_EQ(port_->CTSCOUNT(&before), 1);
    devices_->setCts(0, before.level == 0);
    ASSERT_TRUE(Becomes([&] { return devices_->pendingWaits(0) == 0; }));

    devices_->resume(0);
    ASSERT_EQ(port_->CTSCOUNT(&before), 1);
    devices_->setCts(0, before.level == 0);
    EXPECT_FALSE(Counts()) << "the level moved, the count did not";
    EXPECT_TRUE(Becomes([&] { return devices_->modemStatusInterrupt(0); })) << "the pair";
    EXPECT_TRUE(Becomes([&] { return Counts(); }));
    port_cts_count first{};
    port_cts_count second{};
    ASSERT_EQ(port_->CTSCOUNT(&first), 1);
    devices_->driveCts(0, 200, 10);
    devices_->awaitCts();
    ASSERT_EQ(port_->CTSCOUNT(&second), 1);
    EXPECT_EQ(static_cast<long>(second.changes - first.changes) + second.level - first.level, 20)
        << "ten rises, counted again";
}

// An 8250 counts every change while each phase of the line outlasts its
// interrupt latency; shorter phases merge into one count each, and the count
// falls short. Pairs taken on a still line before and after a burst of rises.
TEST_F(SerialView, AnEightTwoFiftyCountsExactlyUpToItsInterruptRate)
{
    struct Row {
        std::int64_t latencyNs;
        double hz;
        double duty;
        bool exact;
    };
    for (const Row& row : {
             Row{10'000, 20'000, 0.5, true},
             Row{10'000, 45'000, 0.5, true},
             Row{10'000, 55'000, 0.5, false},
             Row{10'000, 100'000, 0.5, false},
             Row{10'000, 800, 0.01, true},
             Row{10'000, 1'200, 0.01, false},
             Row{50'000, 9'000, 0.5, true},
             Row{50'000, 11'000, 0.5, false},
         }) {
        SCOPED_TRACE(std::to_string(row.latencyNs / 1000) + " us, " + std::to_string(row.hz) + " Hz, duty " +
                     std::to_string(row.duty));
        Model uart = Model::uart8250();
        uart.latencyNs = row.latencyNs;
        Emulate({{"ttyS70", uart}});
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
        ASSERT_TRUE(ProvesItself());
        devices_->setCts(0, false);
        std::this_thread::sleep_for(togglePause);
        constexpr long rises = 100;
        port_cts_count before{};
        port_cts_count after{};
        ASSERT_EQ(port_->CTSCOUNT(&before), 1);
        devices_->driveWave(0, row.hz, row.duty, rises);
        devices_->awaitCts();
        std::this_thread::sleep_for(togglePause);
        ASSERT_EQ(port_->CTSCOUNT(&after), 1);
        long twiceRises = static_cast<long>(after.changes - before.changes) + after.level - before.level;
        if (row.exact) {
            EXPECT_EQ(twiceRises, 2 * rises);
        } else {
            EXPECT_LT(twiceRises, 2 * rises) << "merged changes count once";
            EXPECT_GT(twiceRises, 0) << "each interrupt still counts one";
        }
    }
}

// An 8250 whose interrupt is served 50 to 75 us late finds three changes at
// each read of a 20 kHz line: the count is a third of the line's, and its
// parity agrees with the levels, so nothing the count gives shows the loss.
// The view's stated shortest phase covers it: 25 us phases are beyond it.
TEST_F(SerialView, OddMergesKeepParityAndAreBeyondTheStatedPhase)
{
    Emulate({{"ttyS70", Model::uart8250UnderLoad()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself());
    port_cts_view view{};
    ASSERT_EQ(port_->CTSVIEW(&view), 1);
    constexpr double hz = 20'000;
    EXPECT_GT(view.shortest_phase_ns, static_cast<std::int64_t>(0.5e9 / hz)) << "a stated limit covers it";
    devices_->setCts(0, false);
    std::this_thread::sleep_for(togglePause);
    constexpr long rises = 1000;
    port_cts_count before{};
    port_cts_count after{};
    ASSERT_EQ(port_->CTSCOUNT(&before), 1);
    devices_->driveWave(0, hz, 0.5, rises);
    devices_->awaitCts();
    std::this_thread::sleep_for(togglePause);
    ASSERT_EQ(port_->CTSCOUNT(&after), 1);
    long twiceRises = static_cast<long>(after.changes - before.changes) + after.level - before.level;
    EXPECT_LT(twiceRises, rises) << "most reads merged three changes or more";
    EXPECT_GT(twiceRises, 0);
}

// A port given up for sampling has its modem-status interrupt, which the
// watcher's waits switched on, switched off again: no interrupt storm.
TEST_F(SerialView, ASamplingPortsInterruptIsSwitchedOff)
{
    Emulate({{"ttyS70", Model::uart(Counting::Doubling)}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    devices_->setCts(0, true);
    ASSERT_TRUE(Becomes([&] { return devices_->modemStatusInterrupt(0); })) << "the watcher waits";
    EXPECT_FALSE(ProvesItself(60)) << "a count out of step is never trusted";
    EXPECT_FALSE(devices_->modemStatusInterrupt(0));
}

// pl011 and GPIO ports count the level the handler reads, late: a pair whose
// level moved before the count did is that lag, and the port goes on counting.
TEST_F(SerialView, ALevelCountingPortOutlivesItsLag)
{
    Model slow = Model::gpioCts();
    slow.latencyNs = 3 * kMs;
    Emulate({{"ttymxc0", slow}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself());
    for (int toggle = 0; toggle < 6; ++toggle) {
        port_cts_count before{};
        ASSERT_EQ(port_->CTSCOUNT(&before), 1);
        devices_->setCts(0, before.level == 0);
        port_cts_count lagging{};
        EXPECT_EQ(port_->CTSCOUNT(&lagging), 1) << "toggle " << toggle;
        std::this_thread::sleep_for(3 * togglePause);
    }
    EXPECT_TRUE(Counts());
}

} // namespace
} // namespace tests
