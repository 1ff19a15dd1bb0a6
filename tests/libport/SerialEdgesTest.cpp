// SPDX-License-Identifier: GPL-3.0-or-later
// CTSEDGES of the serial library on emulated devices: an 8250 whose
// TIOCMIWAIT answers 5 to 50 us after each change, at random, has its
// changes timed within the bounds the library states and numbered as its
// count; ports that cannot time their changes give none; nothing is handed
// over once the count is given up, the port closed or another one opened;
// a fast line does not make the timing thread spin.
//
// How late a wake really is here: the emulated 5-50 us (answered by a thread
// of the emulation that spins to the drawn instant, real-time like umockdev's
// thread that carries the answer on), then umockdev's hand-over of the answer
// to its own thread and the socket to the waiting thread (about as long as
// one emulated ioctl: 100 us on an idle machine, far more on a loaded one),
// then the waiting thread's own scheduling. In all, 150 us to a few ms. The
// library allows its 100 us for the interrupt and wake-up, plus the time its
// read of the count right after the wake took (three emulated ioctls, which
// the same load slows), plus its own CPU time and run delay: bounds of 150 to
// 400 us each on an idle machine, wider on a loaded one, which cover the
// error in nearly every case.
#include "libport/serial/SerialLibrary.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libport::serial::SerialLibrary;
using Model = EmulatedSerial::Model;
using Counting = Model::Counting;

constexpr std::size_t kUart = 0;
constexpr std::size_t kOtherUart = 1;

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How many threads of this process bear the name.
int ThreadsNamed(const std::string& name)
{
    int found = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/task"), closedir);
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name) {
            ++found;
        }
    }
    return found;
}

class SerialEdges : public testing::Test {
protected:
    void SetUp() override { devices_.mapPorts(); }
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

    /// Toggles CTS until the open port's count is proven.
    bool Prove(SerialLibrary& library, std::size_t device)
    {
        for (int i = 0; i < 400; ++i) {
            if (library.CtsCount(nullptr) == PORT_COUNTS) {
                return true;
            }
            devices_.setCts(device, i % 2 == 0);
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    /// Everything CTSEDGES gives now, in calls of a few at a time; -1 as it answers.
    static std::int32_t TakeAll(SerialLibrary& library, std::vector<port_cts_edge>& out)
    {
        constexpr std::int32_t kRoom = 16;
        port_cts_edge room[kRoom];
        std::int32_t given = library.TimedEdges(room, kRoom);
        if (given < 0) {
            return given;
        }
        out.insert(out.end(), room, room + given);
        return given;
    }

    /// The library's clock's zero on steady_clock, to a microsecond.
    static std::int64_t OriginNs(const SerialLibrary& library)
    {
        std::int64_t before = SteadyNs();
        std::int64_t elapsed = library.ElapsedNs();
        std::int64_t after = SteadyNs();
        return before + (after - before) / 2 - elapsed;
    }

    EmulatedSerial devices_{{{"ttyS70", Model::uart8250LateWakes()},
                             {"ttyS71", Model::uart8250LateWakes()},
                             {"ttyUSB0", Model::pl2303()},
                             {"ttyACM0", Model::cdcAcm()},
                             {"ttyS72", Model::uart(Counting::None)},
                             {"ttyAMA0", Model::pl011()}}};
    fs::path scratch_ = testing::TempDir() + "serial_edges_" + std::to_string(getpid());
    std::unique_ptr<SerialLibrary> library_;
};

// A 50 Hz line: each change given is numbered as the port's count numbers it
// (the driver's count less its count at the opening), its level follows from
// the numbers, and its instant lies within the stated bound of the instant
// the emulation changed the line, in at least 9 of 10.
TEST_F(SerialEdges, TimedChangesAreTheCountsAndLieWithinTheirBounds)
{
    constexpr std::uint32_t kBaseline = 1000; // the driver's count at the opening
    devices_.setCtsChanges(kUart, kBaseline);
    SerialLibrary& library = Library();
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library, kUart));
    std::vector<port_cts_edge> edges;
    ASSERT_GE(TakeAll(library, edges), 0) << "the first call starts the timing";
    edges.clear();
    library.RestartClock();
    devices_.driveCts(kUart, 50);
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_GE(TakeAll(library, edges), 0);
    }
    devices_.stopCts();
    std::this_thread::sleep_for(30ms);
    ASSERT_GE(TakeAll(library, edges), 0);
    port_cts_count last{};
    ASSERT_EQ(library.CtsCount(&last), PORT_COUNTS);
    const std::int64_t origin = OriginNs(library);

    std::map<std::uint32_t, std::int64_t> truth; // the driver's count -> the line's change
    for (const EmulatedSerial::CountedChange& change : devices_.countedChanges(kUart)) {
        truth[change.count] = change.atNs;
    }
    ASSERT_GE(edges.size(), 30U) << "150 changes in 1.5 s, one wake in 5 to 10 ms, some too loosely known";
    int rises = 0;
    int inside = 0;
    std::vector<std::int64_t> errors;
    std::vector<std::int64_t> bounds;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const port_cts_edge& edge = edges[i];
        SCOPED_TRACE("change " + std::to_string(edge.change));
        EXPECT_EQ(edge.opening, last.opening);
        if (i > 0) {
            ASSERT_GT(static_cast<std::int32_t>(edge.change - edges[i - 1].change), 0) << "oldest first";
            EXPECT_EQ(edge.level, edges[i - 1].level ^
                                      static_cast<std::int16_t>((edge.change - edges[i - 1].change) & 1));
        }
        auto known = truth.find(edge.change + kBaseline);
        ASSERT_NE(known, truth.end()) << "no such change counted";
        rises += edge.level;
        std::int64_t error = edge.at_ns - (known->second - origin);
        EXPECT_GT(edge.within_ns, 0);
        inside += (error < 0 ? -error : error) <= edge.within_ns ? 1 : 0;
        errors.push_back(error);
        bounds.push_back(edge.within_ns);
    }
    EXPECT_EQ(last.level,
              edges.back().level ^ static_cast<std::int16_t>((last.changes - edges.back().change) & 1))
        << "numbered as CTSCOUNT numbers them";
    EXPECT_GT(rises, 0);
    EXPECT_LT(static_cast<std::size_t>(rises), edges.size()) << "rises and falls both";
    EXPECT_GE(inside * 10, static_cast<int>(edges.size()) * 9);
    std::sort(errors.begin(), errors.end());
    std::sort(bounds.begin(), bounds.end());
    EXPECT_LE(bounds[bounds.size() / 2], 2'000'000) << "a bound that says little (a fifth of a phase)";
    std::printf(
        "%zu changes timed, %d within their bounds; error (at - true) median %lld us, from %lld to %lld "
        "us; bound median %lld us\n",
        edges.size(), inside, static_cast<long long>(errors[errors.size() / 2] / 1000),
        static_cast<long long>(errors.front() / 1000), static_cast<long long>(errors.back() / 1000),
        static_cast<long long>(bounds[bounds.size() / 2] / 1000));
}

// Ports whose changes cannot be timed give none, however the line moves: a
// pty, a cached USB status, a CDC-ACM device that cannot see CTS, a pl011
// that counts by level (proven, yet two changes inside its latency count as
// none); nor a port before its count is proven, nor no port.
TEST_F(SerialEdges, NoneWhereThePortCannotTimeItsChanges)
{
    struct Case {
        const char* what;
        const char* config;
        std::size_t device;
        bool counts;
    };
    SerialLibrary& library = Library();
    port_cts_edge room[4];
    EXPECT_EQ(library.TimedEdges(room, 4), -1) << "no port";
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    EXPECT_EQ(library.TimedEdges(room, 4), -1) << "an 8250 not yet proven";
    for (const Case& c :
         {Case{"pl2303", "COM3,9600,N,8,1", 2, false}, Case{"cdc_acm", "COM4,9600,N,8,1", 3, false},
          Case{"pty", "COM5,9600,N,8,1", 4, false}, Case{"pl011", "COM6,9600,N,8,1", 5, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(library.Open(c.config));
        EXPECT_EQ(Prove(library, c.device), c.counts);
        for (int i = 0; i < 10; ++i) {
            devices_.setCts(c.device, i % 2 == 0);
            std::this_thread::sleep_for(5ms);
            EXPECT_EQ(library.TimedEdges(room, 4), -1);
        }
    }
    EXPECT_EQ(ThreadsNamed("cts-edges"), 0);
}

// Where the thread's run delay cannot be read (a /proc without it), its
// wake-ups cannot be bounded: a proven 8250 gives no changes either.
TEST_F(SerialEdges, NoneWhereTheRunDelayCannotBeRead)
{
    fs::create_directories(scratch_ / "empty-proc");
    SerialLibrary& library = Library((scratch_ / "empty-proc").string());
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library, kUart));
    port_cts_edge room[4];
    for (int i = 0; i < 10; ++i) {
        devices_.setCts(kUart, i % 2 == 0);
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(library.TimedEdges(room, 4), -1);
    }
    EXPECT_EQ(ThreadsNamed("cts-edges"), 0);
}

// Once the count is given up (settings set again) or the port closed,
// nothing more is handed over and the timing thread is gone.
TEST_F(SerialEdges, NoneOnceTheCountIsGivenUpOrThePortClosed)
{
    struct Case {
        const char* what;
        void (*end)(SerialLibrary&);
    };
    for (const Case& c :
         {Case{"settings set again", [](SerialLibrary& l) { ASSERT_TRUE(l.Open("COM1,19200,N,8,1")); }},
          Case{"closed", [](SerialLibrary& l) { l.Close(); }}}) {
        SCOPED_TRACE(c.what);
        SerialLibrary& library = Library();
        ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
        ASSERT_TRUE(Prove(library, kUart));
        std::vector<port_cts_edge> edges;
        ASSERT_GE(TakeAll(library, edges), 0);
        EXPECT_EQ(ThreadsNamed("cts-edges"), 1);
        devices_.driveCts(kUart, 50);
        std::this_thread::sleep_for(200ms);
        c.end(library);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(TakeAll(library, edges), -1);
        EXPECT_EQ(ThreadsNamed("cts-edges"), 0);
        devices_.stopCts();
        library_.reset();
    }
}

// Another port opened: the changes the first one timed and nobody took are
// never handed over as the new opening's.
TEST_F(SerialEdges, ASwitchedOpeningNeverHandsOverTheOldOnes)
{
    SerialLibrary& library = Library();
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library, kUart));
    std::vector<port_cts_edge> edges;
    ASSERT_GE(TakeAll(library, edges), 0);
    devices_.driveCts(kUart, 50);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(library.Open("COM2,9600,N,8,1"));
    edges.clear();
    EXPECT_EQ(TakeAll(library, edges), -1) << "not proven yet";
    ASSERT_TRUE(Prove(library, kOtherUart));
    port_cts_count count{};
    ASSERT_EQ(library.CtsCount(&count), PORT_COUNTS);
    EXPECT_EQ(TakeAll(library, edges), 0) << "the first call finds none of its own yet";
    devices_.driveCts(kOtherUart, 50);
    std::this_thread::sleep_for(300ms);
    ASSERT_GT(TakeAll(library, edges), 0);
    std::map<std::uint32_t, std::int64_t> truth;
    for (const EmulatedSerial::CountedChange& change : devices_.countedChanges(kOtherUart)) {
        truth[change.count] = change.atNs;
    }
    for (const port_cts_edge& edge : edges) {
        EXPECT_EQ(edge.opening, count.opening);
        EXPECT_TRUE(truth.count(edge.change) == 1) << "change " << edge.change << " is not the new port's";
    }
    devices_.stopCts();
}

// A fast line (400 Hz: 800 changes a second) does not make the thread wake
// at every change: after each wake it pauses 5 to 10 ms, so it waits at most
// 200 times a second, and still times changes. (Faster lines time nothing
// here: an emulated wake and pair take longer than their changes are apart.)
TEST_F(SerialEdges, AFastLineIsPaced)
{
    SerialLibrary& library = Library();
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_TRUE(Prove(library, kUart));
    std::vector<port_cts_edge> edges;
    ASSERT_GE(TakeAll(library, edges), 0);
    devices_.driveCts(kUart, 400);
    std::this_thread::sleep_for(100ms);
    ASSERT_GE(TakeAll(library, edges), 0);
    edges.clear();
    const long waitsBefore = devices_.waitRequests(kUart);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_GE(TakeAll(library, edges), 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    devices_.stopCts();
    const long waits = devices_.waitRequests(kUart) - waitsBefore;
    // The rearm's one wait per gate aside, every wait is the timing thread's.
    EXPECT_LE(static_cast<double>(waits), 210 * seconds) << "800 changes a second, " << waits << " waits";
    EXPECT_GE(edges.size(), 20U);
}

} // namespace
} // namespace tests
