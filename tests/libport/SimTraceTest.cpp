// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated library's trace on a FIFO, as a program that follows the
// calls live would give it: no reader yet, and a reader that leaves. Neither
// may hold up or end the calling program, and each is reported once.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/SigpipeState.h"
#include "tests/libport/StderrCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tests {
namespace {

// Ends the test process if a call holds it up (a FIFO opened for writing
// blocks until a reader comes): a hang fails at once, not at the suite's timeout.
class Watchdog {
public:
    Watchdog() { alarm(10); }
    ~Watchdog() { alarm(0); }
};

/// Every traced kind of call once.
void callEveryRoutine(LoadedPort& port)
{
    port.OPENCOM("COM2,9600,N,8,1");
    port.TXD(0);
    port.RTS(0);
    port.DTR(1);
    port.REALTIME(-1);
    port.TIMEINIT();
    port.REALTIME(0);
    port.CLOSECOM();
}

long countOf(const std::string& text, const std::string& word)
{
    long count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

class SimTraceOnFifo : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* variable : {"PORT_SIM_HZ_COM1", "PORT_SIM_HZ_COM2", "PORT_SIM_BUSY"}) {
            unsetenv(variable);
        }
        unlink(fifo_.c_str());
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        setenv("PORT_SIM_TRACE", fifo_.c_str(), 1);
        // The program's own SIGPIPE handling, which the library must leave as it is.
        ASSERT_TRUE(SigpipeState::present().defaultAction);
    }
    void TearDown() override
    {
        unsetenv("PORT_SIM_TRACE");
        unlink(fifo_.c_str());
    }

    const std::string scratch_ = testing::TempDir() + "libport_sim_trace_" + std::to_string(getpid());
    const std::string fifo_ = scratch_ + ".fifo";
};

TEST_F(SimTraceOnFifo, NoReaderHoldsNothingUpAndIsReportedOnce)
{
    StderrCapture stderrText(scratch_ + ".stderr");
    {
        Watchdog watchdog;
        LoadedPort port(PORT_SIM_LIBRARY);
        for (int i = 0; i < 3; ++i) {
            callEveryRoutine(port);
        }
        EXPECT_EQ(port.OPENCOM("COM2,9600,N,8,1"), 1) << "the port still opens";
    }
    const std::string report = stderrText.text();
    EXPECT_EQ(countOf(report, "\n"), 1) << report;
    EXPECT_EQ(countOf(report, "PORT_SIM_TRACE"), 1) << report;
}

TEST_F(SimTraceOnFifo, ReaderThatLeavesEndsTheTraceNotTheProgram)
{
    // The reader is there before the library opens the FIFO.
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    StderrCapture stderrText(scratch_ + ".stderr");
    Watchdog watchdog;
    LoadedPort port(PORT_SIM_LIBRARY);

    ASSERT_EQ(port.OPENCOM("COM2,9600,N,8,1"), 1);
    char line[64] = {};
    const ssize_t got = read(reader, line, sizeof line - 1);
    EXPECT_EQ(std::string(line, got > 0 ? static_cast<std::size_t>(got) : 0),
              "OPENCOM COM2,9600,N,8,1 -> 1\n");
    close(reader);

    for (int i = 0; i < 3; ++i) {
        callEveryRoutine(port); // a SIGPIPE at its default action would end the test here
    }

    const SigpipeState after = SigpipeState::present();
    EXPECT_TRUE(after.defaultAction);
    EXPECT_FALSE(after.blocked) << "the thread's mask is left as it was";
    EXPECT_FALSE(after.pending) << "a SIGPIPE waits to end the program";
    const std::string report = stderrText.text();
    EXPECT_EQ(countOf(report, "\n"), 1) << report;
    EXPECT_EQ(countOf(report, "PORT_SIM_TRACE"), 1) << report;
}

// The trace on a file system that fills up, and gets room again: only whole
// lines in the file, and the one report says what happened.
class SimTraceOnFullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("PLOSTERA_SMALL_TMPFS");
        if (dir == nullptr) {
            GTEST_SKIP() << "needs a small file system of its own (on_small_tmpfs.sh)";
        }
        dir_ = dir;
        for (const char* variable : {"PORT_SIM_HZ_COM1", "PORT_SIM_HZ_COM2", "PORT_SIM_BUSY"}) {
            unsetenv(variable);
        }
        setenv("PORT_SIM_TRACE", (dir_ + "/trace").c_str(), 1);
        setenv("PORT_SIM_REALTIME", "off", 1);
    }
    void TearDown() override
    {
        unsetenv("PORT_SIM_TRACE");
        unsetenv("PORT_SIM_REALTIME");
    }

    /// Takes all but the last `left` bytes of the file system's room.
    void fillLeaving(long left)
    {
        struct statvfs room {};
        ASSERT_EQ(statvfs(dir_.c_str(), &room), 0);
        const long free = static_cast<long>(room.f_bavail * room.f_frsize);
        ASSERT_GT(free, left);
        std::ofstream(dir_ + "/filler") << std::string(static_cast<std::size_t>(free - left), 'x');
    }

    std::string dir_;
};

TEST_F(SimTraceOnFullDisk, KeepsWholeLinesOnlyAndSaysTheFileSystemIsFull)
{
    fillLeaving(4096);
    StderrCapture stderrText(testing::TempDir() + "libport_sim_full_" + std::to_string(getpid()));
    LoadedPort port(PORT_SIM_LIBRARY);
    // Far more lines than the last page takes.
    for (int i = 0; i < 200; ++i) {
        callEveryRoutine(port);
    }
    ASSERT_EQ(unlink((dir_ + "/filler").c_str()), 0);
    callEveryRoutine(port);

    std::ifstream file(dir_ + "/trace");
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string trace = whole.str();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n') << "the file ends in the middle of a line";
    const std::set<std::string> lines = {"OPENCOM COM2,9600,N,8,1 -> 1",
                                         "TXD 0",
                                         "RTS 0",
                                         "DTR 1",
                                         "REALTIME -1",
                                         "TIMEINIT",
                                         "REALTIME 0 cts=0",
                                         "CLOSECOM"};
    std::istringstream read(trace);
    std::string last;
    for (std::string line; std::getline(read, line);) {
        EXPECT_TRUE(lines.contains(line)) << "a cut or glued line: \"" << line << '"';
        last = line;
    }
    EXPECT_EQ(last, "CLOSECOM") << "lines are traced again once there is room";

    const std::string report = stderrText.text();
    EXPECT_EQ(countOf(report, "\n"), 1) << report;
    EXPECT_NE(report.find("PORT_SIM_TRACE"), std::string::npos) << report;
    EXPECT_NE(report.find(std::strerror(ENOSPC)), std::string::npos) << report;
    EXPECT_EQ(report.find("cannot be opened"), std::string::npos) << "it was opened: " << report;
}

} // namespace
} // namespace tests
