// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated library's trace on a FIFO, as a program that follows the
// calls live would give it: no reader yet, and a reader that leaves. Neither
// may hold up or end the calling program, and each is reported once.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/StderrCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

struct SigpipeState {
    bool defaultAction = false;
    bool blocked = false;
    bool pending = false;
};

SigpipeState presentSigpipeState()
{
    SigpipeState state;
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    state.defaultAction = action.sa_handler == SIG_DFL;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    state.blocked = sigismember(&mask, SIGPIPE) == 1;
    sigset_t pending;
    sigpending(&pending);
    state.pending = sigismember(&pending, SIGPIPE) == 1;
    return state;
}

class SimTraceOnFifo : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* variable : {"PORT_SIM_HZ_COM1", "PORT_SIM_HZ_COM2", "PORT_SIM_BUSY"})
            unsetenv(variable);
        unlink(fifo_.c_str());
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        setenv("PORT_SIM_TRACE", fifo_.c_str(), 1);
        // The program's own SIGPIPE handling, which the library must leave as it is.
        ASSERT_TRUE(presentSigpipeState().defaultAction);
    }
    void TearDown() override
    {
        unsetenv("PORT_SIM_TRACE");
        unlink(fifo_.c_str());
    }

    /// Every traced kind of call once.
    static void callEveryRoutine(LoadedPort& port)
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

    static long countOf(const std::string& text, const std::string& word)
    {
        long count = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++count;
        return count;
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
        for (int i = 0; i < 3; ++i)
            callEveryRoutine(port);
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

    for (int i = 0; i < 3; ++i)
        callEveryRoutine(port); // a SIGPIPE at its default action would end the test here

    const SigpipeState after = presentSigpipeState();
    EXPECT_TRUE(after.defaultAction);
    EXPECT_FALSE(after.blocked) << "the thread's mask is left as it was";
    EXPECT_FALSE(after.pending) << "a SIGPIPE waits to end the program";
    const std::string report = stderrText.text();
    EXPECT_EQ(countOf(report, "\n"), 1) << report;
    EXPECT_EQ(countOf(report, "PORT_SIM_TRACE"), 1) << report;
}

} // namespace
} // namespace tests
