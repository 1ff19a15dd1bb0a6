// SPDX-License-Identifier: GPL-3.0-or-later
// The serial Port library's CTSCOUNT on emulated devices, one kind of driver
// each: whether the library counts or samples, and that what it counts is
// exactly what the line did, also while its reader does not run.
#include "tests/libport/EmulatedLibraryTest.h"
#include "tests/libport/LoadedPort.h"
#include "tests/libport/OpenError.h"
#include "tests/libport/ProbeChild.h"
#include "tests/support/EmulatedSerial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tests {
namespace {

using namespace std::chrono_literals;
using Model = EmulatedSerial::Model;
using Counting = Model::Counting;
using ::testing::HasSubstr;

// A counting driver proves itself within a few changes of the line; these
// bound the wait for a slow machine, and say how long a driver that cannot
// count is given to show that it does not.
constexpr int togglesToProve = 400;
constexpr int togglesToRefuse = 40;
constexpr auto togglePause = 5ms;
// Rises the line makes between two readings: slow enough that a consistent
// pair (three emulated ioctls) fits between two changes.
constexpr double emitHz = 100;
// Longer than any emulated driver keeps a status before it refreshes it.
constexpr auto cachedStatusAge = 3ms;

// (N + e - s) between two readings: twice the rises, odd when changes merged.
long TwiceRises(const port_cts_count& first, const port_cts_count& second)
{
    return static_cast<long>(static_cast<std::uint32_t>(second.changes - first.changes)) + second.level -
           first.level;
}

std::set<std::string> TasksNamed(const std::string& name)
{
    std::set<std::string> tasks;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/task"), closedir);
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name) {
            tasks.insert(entry->d_name);
        }
    }
    return tasks;
}

// The blocked signals of a thread, from /proc/self/task/<tid>/status.
std::uint64_t BlockedSignals(const std::string& tid)
{
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

// Descriptors of this process open on the device (a link to its pty).
int DescriptorsOn(const std::string& device)
{
    char target[256] = {};
    if (readlink(device.c_str(), target, sizeof target - 1) <= 0) {
        return -1;
    }
    int count = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/fd"), closedir);
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        char link[256] = {};
        std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 && std::string(link) == target) {
            ++count;
        }
    }
    return count;
}

class SerialCounting : public EmulatedLibraryTest {
protected:
    std::int16_t Count(port_cts_count& count) { return port_->CTSCOUNT(&count); }

    /// Changes CTS until the open port counts (true) or `toggles` went by:
    /// toggles, and every third time a glitch, which leaves the level as it
    /// was (a count that moves in twos agrees with it).
    bool ProvesItself(std::size_t device, int toggles)
    {
        port_cts_count count{};
        bool level = false;
        for (int i = 0; i < toggles; ++i) {
            if (Count(count) == 1) {
                return true;
            }
            if (i % 3 == 2) {
                devices_->glitchCts(device);
            } else {
                level = !level;
                devices_->setCts(device, level);
            }
            std::this_thread::sleep_for(togglePause);
        }
        return Count(count) == 1;
    }

    /// The rises of `rises` emitted pulses as the port counted them, twice.
    long CountedTwiceRises(std::size_t device, long rises)
    {
        port_cts_count before{};
        port_cts_count after{};
        if (Count(before) != 1) {
            return -1;
        }
        devices_->driveCts(device, emitHz, rises);
        devices_->awaitCts();
        if (Count(after) != 1 || after.opening != before.opening || after.at_ns <= before.at_ns) {
            return -1;
        }
        return TwiceRises(before, after);
    }
};

// Every kind of driver the library meets: the USB adapters never count (those
// that keep a count keep one per USB packet), UARTs count once their count has
// been seen to follow the line, and not when it moves out of step with it. What is counted is what the line
// did; a glitch too short for TIOCMGET is one rise to an exact counter and a half rise (an odd N + e - s, for
// the gate to mark) to one that merges it.
TEST_F(SerialCounting, EachKindOfDriverCountsOrSamples)
{
    struct Kind {
        const char* what;
        EmulatedSerial::Device device;
        bool counts;
        long asked; ///< TIOCGICOUNT and TIOCMIWAIT calls the library makes, -1: any
        std::size_t waiting;
        long glitchTwiceRises;
        bool byStableName = false; ///< COM1 mapped to the by-id link, not the node
        bool ctsAlwaysSet = false; ///< the driver cannot see CTS (cdc-acm)
    };
    for (const Kind& k : {
             Kind{"pl2303: no count", {"ttyUSB0", Model::pl2303()}, false, 0, 0, 0},
             Kind{"ch341: no count", {"ttyUSB0", Model::ch341()}, false, 0, 0, 0},
             Kind{"cp210x: answers, never counts", {"ttyUSB0", Model::cp210x()}, false, 0, 0, 0},
             Kind{
                 "cdc-acm: answers, never counts", {"ttyACM0", Model::cdcAcm()}, false, 0, 0, 0, false, true},
             Kind{"ftdi_sio: counts per USB packet", {"ttyUSB0", Model::ftdi()}, false, 0, 0, 0},
             Kind{"ftdi_sio by its stable name", {"ttyUSB0", Model::ftdi()}, false, 0, 0, 0, true},
             Kind{"UART with no count, as a pty", {"ttyS70", Model::uart(Counting::None)}, false, 1, 0, 0},
             Kind{"UART that never counts", {"ttyS70", Model::uart(Counting::Never)}, false, 2, 1, 0},
             Kind{"UART counting out of step with the line",
                  {"ttyS70", Model::uart(Counting::Doubling)},
                  false,
                  -1,
                  0,
                  0},
             Kind{"UART counting after TIOCMIWAIT",
                  {"ttyS70", Model::uart(Counting::AfterWait)},
                  true,
                  -1,
                  0,
                  2},
             Kind{"UART counting always", {"ttyS70", Model::uart(Counting::Always)}, true, -1, 0, 2},
             Kind{"8250, merging changes", {"ttyS70", Model::uart8250()}, true, -1, 0, 1},
         }) {
        SCOPED_TRACE(k.what);
        Emulate({k.device});
        if (k.byStableName) {
            setenv("PORT_COM1", devices_->stableName(0).c_str(), 1);
        }
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1) << OpenErrorOf(PORT_SERIAL_LIBRARY);
        bool counted = ProvesItself(0, k.counts ? togglesToProve : togglesToRefuse);
        EXPECT_EQ(counted, k.counts);
        if (k.asked >= 0) {
            EXPECT_EQ(devices_->countRequests(0), k.asked);
        }
        if (!k.counts) {
            EXPECT_EQ(devices_->pendingWaits(0), k.waiting);
            for (bool level : {true, false}) {
                devices_->setCts(0, level);
                // pl2303 and ch341 show the status their interrupt endpoint last brought (every 1 ms).
                std::this_thread::sleep_for(cachedStatusAge);
                EXPECT_EQ(port_->CTS(), level || k.ctsAlwaysSet ? 1 : 0) << "the port samples";
            }
            continue;
        }
        EXPECT_EQ(CountedTwiceRises(0, 25), 50);
        port_cts_count before{};
        port_cts_count after{};
        ASSERT_EQ(Count(before), 1);
        devices_->glitchCts(0);
        ASSERT_EQ(Count(after), 1) << "a merged change is marked by the caller, not refused";
        EXPECT_EQ(TwiceRises(before, after), k.glitchTwiceRises);
        EXPECT_TRUE(TasksNamed("cts-watcher").empty()) << "a proven count needs no thread";
    }
}

// An 8250 counts nothing until someone waits in TIOCMIWAIT: changes before
// the opening move no counter, and the library's watcher makes it count.
TEST_F(SerialCounting, AnEightTwoFiftyCountsOnceTheWatcherWaits)
{
    Emulate({{"ttyS70", Model::uart(Counting::AfterWait)}});
    for (bool level : {true, false, true, false}) {
        devices_->setCts(0, level);
    }
    EXPECT_EQ(devices_->ctsChanges(0), 0u);
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself(0, togglesToProve));
    EXPECT_GT(devices_->ctsChanges(0), 0u);
    EXPECT_EQ(CountedTwiceRises(0, 10), 20);
}

// A reading is one consistent pair: the count, the level and the count again
// (three ioctls on a line that keeps still), and costs nothing more.
TEST_F(SerialCounting, AReadingCostsThreeIoctlsOnAStillLine)
{
    Emulate({{"ttyS70", Model::uart8250()}});
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself(0, togglesToProve));
    port_cts_count count{};
    for (int reading = 0; reading < 5; ++reading) {
        long counts = devices_->countRequests(0);
        long levels = devices_->ctsReads(0);
        ASSERT_EQ(Count(count), 1);
        EXPECT_EQ(devices_->countRequests(0) - counts, 2);
        EXPECT_EQ(devices_->ctsReads(0) - levels, 1);
    }
}

// The driver's count is a 32-bit number that wraps; the library's runs from
// the opening, and differences stay exact across the wrap.
TEST_F(SerialCounting, CountsAcrossTheDriversWrap)
{
    for (std::uint32_t start : {0x7ffffff0u, 0xfffffff0u}) {
        SCOPED_TRACE(start);
        Emulate({{"ttyS70", Model::uart(Counting::Always)}});
        devices_->setCtsChanges(0, start);
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
        ASSERT_TRUE(ProvesItself(0, togglesToProve));
        port_cts_count first{};
        ASSERT_EQ(Count(first), 1);
        EXPECT_LT(first.changes, static_cast<std::uint32_t>(togglesToProve)) << "counted from the opening";
        EXPECT_EQ(CountedTwiceRises(0, 20), 40);
        EXPECT_EQ(devices_->ctsChanges(0) - start, first.changes + 40 + (first.level ? 1u : 0u));
    }
}

// New settings may have switched counting off: the port samples for the
// rest of that opening. A change the driver did not count (the level changed,
// the count did not) is a count that stopped: that reading samples, the
// modem-status interrupt is switched on again, and the port counts afresh.
// Either way a fresh opening proves itself again.
TEST_F(SerialCounting, SamplesOnceTheCountFails)
{
    struct Case {
        const char* what;
        void (*breakIt)(EmulatedSerial& devices, LoadedPort& port);
        bool countsAgainInTheOpening;
    };
    for (const Case& c : {
             Case{"a change the driver did not count",
                  [](EmulatedSerial&devices, LoadedPort&port) {
                      std::uint32_t changes = devices.ctsChanges(0);
                      devices.setCts(0, port.CTS() == 0);
                      devices.setCtsChanges(0, changes);
                  },
                  true},
             Case{"new settings",
                  [](EmulatedSerial&, LoadedPort&port) { ASSERT_EQ(port.OPENCOM("COM1,19200,N,8,1"), 1); },
                  false},
         }) {
        SCOPED_TRACE(c.what);
        Emulate({{"ttyS70", Model::uart(Counting::Always)}});
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
        ASSERT_TRUE(ProvesItself(0, togglesToProve));
        port_cts_count count{};
        ASSERT_EQ(Count(count), 1);
        c.breakIt(*devices_, *port_);
        EXPECT_EQ(Count(count), 0) << "the reading that finds it samples";
        EXPECT_EQ(ProvesItself(0, togglesToRefuse), c.countsAgainInTheOpening);
        port_->CLOSECOM();
        ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
        EXPECT_TRUE(ProvesItself(0, togglesToProve)) << "a fresh opening counts again";
    }
}

// No port, a port that went away: -1, then 0, as the contract says; the
// reading is 0 as ever and OPENERROR says what happened.
TEST_F(SerialCounting, NoPortAndAPortThatWentAway)
{
    Emulate({{"ttyS70", Model::uart(Counting::Always)}});
    port_cts_count count{};
    EXPECT_EQ(Count(count), -1);
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_TRUE(ProvesItself(0, togglesToProve));
    devices_->setCts(0, true);
    devices_->setAnswering(0, false);
    EXPECT_EQ(Count(count), 0);
    EXPECT_EQ(port_->CTS(), 0);
    EXPECT_THAT(OpenErrorOf(PORT_SERIAL_LIBRARY), HasSubstr("přestalo odpovídat"));
    devices_->setAnswering(0, true);
    EXPECT_EQ(Count(count), 0) << "a port that went away counts no more in that opening";
    port_->CLOSECOM();
    EXPECT_EQ(Count(count), -1);
    setenv("PORT_COM1", "/nonexistent/plostera-com1", 1);
    EXPECT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_EQ(Count(count), -1);
}

// The watcher of a driver that never counts waits for ever: it ends with its
// opening (CLOSECOM, opening another port, unloading the library), holds
// every signal blocked, and leaves no descriptor behind.
TEST_F(SerialCounting, WatcherEndsWithItsOpening)
{
    Emulate({{"ttyS70", Model::uart(Counting::Never)}, {"ttyS71", Model::uart(Counting::Never)}});
    ASSERT_TRUE(TasksNamed("cts-watcher").empty());
    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    std::set<std::string> first = TasksNamed("cts-watcher");
    ASSERT_EQ(first.size(), 1u);
    std::uint64_t blocked = BlockedSignals(*first.begin());
    for (int signal = 1; signal < 32; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) { // no thread can block these
            continue;
        }
        EXPECT_NE(blocked & (1ull << (signal - 1)), 0u) << "signal " << signal;
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        EXPECT_NE(blocked & (1ull << (signal - 1)), 0u) << "signal " << signal;
    }

    port_->CLOSECOM();
    EXPECT_TRUE(TasksNamed("cts-watcher").empty()) << "CLOSECOM";
    EXPECT_EQ(DescriptorsOn(devices_->devicePath(0)), 0);

    ASSERT_EQ(port_->OPENCOM("COM1,9600,N,8,1"), 1);
    first = TasksNamed("cts-watcher");
    ASSERT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 1);
    std::set<std::string> second = TasksNamed("cts-watcher");
    EXPECT_EQ(second.size(), 1u);
    EXPECT_NE(second, first) << "opening COM2 ended COM1's watcher";
    EXPECT_EQ(DescriptorsOn(devices_->devicePath(0)), 0);

    port_.reset();
    EXPECT_TRUE(TasksNamed("cts-watcher").empty()) << "unloading the library";
    EXPECT_EQ(DescriptorsOn(devices_->devicePath(1)), 0);
}

std::optional<port_cts_count> ParsedCount(const std::string& answer)
{
    std::istringstream words(answer);
    int result = 0;
    port_cts_count count{};
    if (!(words >> result >> count.opening >> count.changes >> count.level >> count.at_ns) || result != 1) {
        return std::nullopt;
    }
    return count;
}

// The meter's process stopped (SIGSTOP) for 300 ms in the middle of a gate,
// while the line keeps rising: sampling would miss every rise of those 300 ms,
// the port's count misses none.
TEST_F(SerialCounting, CountedRisesSurviveAStoppedReader)
{
    Emulate({{"ttyS70", Model::uart8250()}});
    ProbeChild meter(PORT_PROBE, PORT_SERIAL_LIBRARY);
    ASSERT_EQ(meter.ask("OPENCOM COM1,9600,N,8,1"), "1");
    for (int i = 0; i < togglesToProve && !ParsedCount(meter.ask("CTSCOUNT")); ++i) {
        devices_->setCts(0, i % 2 == 0);
        std::this_thread::sleep_for(togglePause);
    }
    std::optional<port_cts_count> start = ParsedCount(meter.ask("CTSCOUNT"));
    ASSERT_TRUE(start) << "the port never proved its count";

    constexpr long rises = 100;
    devices_->driveCts(0, emitHz, rises);
    std::this_thread::sleep_for(350ms);
    ASSERT_EQ(kill(meter.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(meter.pid(), &status, WUNTRACED), meter.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    std::uint32_t changesBeforeStop = devices_->ctsChanges(0);
    std::this_thread::sleep_for(300ms);
    std::uint32_t changesDuringStop = devices_->ctsChanges(0) - changesBeforeStop;
    ASSERT_EQ(kill(meter.pid(), SIGCONT), 0);
    devices_->awaitCts();

    std::optional<port_cts_count> end = ParsedCount(meter.ask("CTSCOUNT"));
    ASSERT_TRUE(end);
    EXPECT_GE(changesDuringStop, 2u) << "the line rose while the reader was stopped";
    EXPECT_EQ(TwiceRises(*start, *end), 2 * rises);
    EXPECT_EQ(meter.ask("CLOSECOM"), "ok");
}

} // namespace
} // namespace tests
