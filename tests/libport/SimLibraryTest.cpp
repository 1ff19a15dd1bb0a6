// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Port library: its signals, busy ports, environment reports
// and trace. Each test loads the library afresh.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/StderrCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace tests {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class SimLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* variable :
             {"PORT_SIM_HZ_COM1", "PORT_SIM_HZ_COM2", "PORT_SIM_BUSY", "PORT_SIM_TRACE", "PORT_SIM_REALTIME"})
            unsetenv(variable);
    }
    void TearDown() override
    {
        port_.reset();
        EXPECT_FALSE(LoadedPort::isLoaded(PORT_SIM_LIBRARY));
    }
    LoadedPort& port()
    {
        if (!port_)
            port_ = std::make_unique<LoadedPort>(PORT_SIM_LIBRARY);
        return *port_;
    }
    std::string scratchPath(const char* name) const
    {
        return testing::TempDir() + "libport_sim_" + std::to_string(getpid()) + "_" + name;
    }

    std::unique_ptr<LoadedPort> port_;
};

// Counts rising edges of CTS over a window of the test's own clock. Each
// sample lies between the clock readings on either side of it, so the span
// from the first reading to the last bounds the sampled time from above:
// nothing can add edges, and the upper bound is firm. Edges can be missed only
// while the test is not sampling (preempted); two samples lie at most two
// readings' gaps apart, so the lower bound allows one edge per half period of
// every gap longer than a quarter period.
struct EdgeCount {
    long rises = 0;
    double seconds = 0;
    double missable = 0;
};

EdgeCount countRises(LoadedPort& port, double hz, std::chrono::milliseconds window)
{
    using Clock = std::chrono::steady_clock;
    EdgeCount count;
    const auto start = Clock::now();
    auto last = start;
    int previous = -1;
    do {
        const int level = port.CTS();
        const auto now = Clock::now();
        count.rises += previous == 0 && level == 1 ? 1 : 0;
        previous = level;
        const double gap = std::chrono::duration<double>(now - last).count();
        if (gap >= 0.25 / hz)
            count.missable += gap * hz + 1;
        last = now;
    } while (last - start < window);
    count.seconds = std::chrono::duration<double>(last - start).count();
    return count;
}

TEST_F(SimLibrary, SquareWaveHasTheSetFrequency)
{
    struct Case {
        const char* variable;
        const char* value;
        const char* text;
        double hz;
        std::chrono::milliseconds window;
    };
    for (const Case& c :
         {Case{"PORT_SIM_HZ_COM1", "1000", "COM1,9600,N,8,1", 1000, std::chrono::milliseconds(100)},
          Case{"PORT_SIM_HZ_COM2", "12.5", "COM2,9600,N,8,1", 12.5, std::chrono::milliseconds(400)},
          Case{"PORT_SIM_HZ_COM2", "", "COM2,9600,N,8,1", 1000, std::chrono::milliseconds(50)},
          Case{"PORT_SIM_HZ_COM1", "", "COM1,9600,N,8,1", 50, std::chrono::milliseconds(200)}}) {
        if (*c.value != '\0')
            setenv(c.variable, c.value, 1);
        else
            unsetenv(c.variable);
        ASSERT_EQ(port().OPENCOM(c.text), 1);
        EdgeCount count = countRises(port(), c.hz, c.window);
        double expected = c.hz * count.seconds;
        EXPECT_LE(count.rises, expected + 1) << c.variable << "=" << c.value;
        EXPECT_GE(count.rises, expected - 1 - count.missable) << c.variable << "=" << c.value;
        unsetenv(c.variable);
        port().CLOSECOM();
    }
}

TEST_F(SimLibrary, SteadyLinesDoNotMove)
{
    setenv("PORT_SIM_HZ_COM1", "high", 1);
    setenv("PORT_SIM_HZ_COM2", "LOW", 1);
    ASSERT_EQ(port().OPENCOM("COM1,9600,N,8,1"), 1);
    long high = 0;
    for (int i = 0; i < 100000; ++i)
        high += port().CTS();
    EXPECT_EQ(high, 100000);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    for (int i = 0; i < 100000; ++i)
        high += port().CTS();
    EXPECT_EQ(high, 100000);
}

TEST_F(SimLibrary, BusyListRefusesItsPorts)
{
    struct Case {
        const char* busy;
        std::int16_t com1, com2, com3;
    };
    for (const Case& c : {Case{"COM2", 1, 0, 1}, Case{"COM1,COM2", 0, 0, 1}, Case{"com1", 0, 1, 1},
                          Case{"COM3,COM1", 0, 1, 0}, Case{"", 1, 1, 1}}) {
        setenv("PORT_SIM_BUSY", c.busy, 1);
        LoadedPort fresh(PORT_SIM_LIBRARY);
        EXPECT_EQ(fresh.OPENCOM("COM1,9600,N,8,1"), c.com1) << c.busy;
        EXPECT_EQ(fresh.OPENCOM("COM2,9600,N,8,1"), c.com2) << c.busy;
        EXPECT_EQ(fresh.OPENCOM("COM3,9600,N,8,1"), c.com3) << c.busy;
    }
}

long countOf(const std::string& text, const std::string& word)
{
    long count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST_F(SimLibrary, MalformedVariablesAreReportedOnceAndDefaultsUsed)
{
    struct Case {
        const char* variable;
        const char* value;
    };
    for (const Case& c :
         {Case{"PORT_SIM_HZ_COM2", "fast"}, Case{"PORT_SIM_HZ_COM2", "-5"}, Case{"PORT_SIM_HZ_COM2", "0"},
          Case{"PORT_SIM_HZ_COM2", "1e3"}, Case{"PORT_SIM_BUSY", "COM1;COM2"}, Case{"PORT_SIM_BUSY", "COM2,"},
          Case{"PORT_SIM_REALTIME", "yes"}}) {
        setenv(c.variable, c.value, 1);
        StderrCapture stderrText(scratchPath("stderr"));
        {
            LoadedPort fresh(PORT_SIM_LIBRARY);
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(fresh.OPENCOM("COM2,9600,N,8,1"), 1)
                    << c.variable << "=" << c.value << " busies nothing";
            // The default 1000 Hz wave: both levels within a few periods.
            bool seen[2] = {false, false};
            fresh.REALTIME(-1);
            fresh.TIMEINIT();
            while (!(seen[0] && seen[1]) && fresh.TIMEREAD() < 5000)
                seen[fresh.CTS()] = true;
            fresh.REALTIME(0);
            EXPECT_TRUE(seen[0] && seen[1]) << c.variable << "=" << c.value;
            fresh.CLOSECOM();
        }
        std::string report = stderrText.text();
        EXPECT_EQ(countOf(report, "\n"), 1) << report;
        EXPECT_EQ(countOf(report, c.variable), 1) << report;
        unsetenv(c.variable);
    }
}

int presentPolicy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

// PORT_SIM_REALTIME=off leaves the scheduling alone (for measurements that
// must not change it); the call is traced either way.
TEST_F(SimLibrary, RealtimeVariableSaysWhetherTheSchedulingChanges)
{
    const int before = presentPolicy();
    std::string trace = scratchPath("realtime.trace");
    setenv("PORT_SIM_TRACE", trace.c_str(), 1);
    struct Case {
        const char* value;
        bool raises;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"on", true}, Case{"OFF", false}, Case{"off", false}}) {
        if (c.value != nullptr)
            setenv("PORT_SIM_REALTIME", c.value, 1);
        else
            unsetenv("PORT_SIM_REALTIME");
        LoadedPort fresh(PORT_SIM_LIBRARY);
        fresh.REALTIME(-1);
        const int during = presentPolicy();
        fresh.REALTIME(0);
        EXPECT_EQ(presentPolicy(), before) << (c.value ? c.value : "unset");
        if (c.raises)
            EXPECT_TRUE(during == SCHED_FIFO || during == before) << "where the system allows it";
        else
            EXPECT_EQ(during, before) << c.value;
    }
    EXPECT_EQ(countOf(readFile(trace), "REALTIME -1\n"), 4);
    unlink(trace.c_str());
}

TEST_F(SimLibrary, WellFormedVariablesPrintNothing)
{
    setenv("PORT_SIM_REALTIME", "off", 1);
    setenv("PORT_SIM_HZ_COM1", "0.5", 1);
    setenv("PORT_SIM_HZ_COM2", "high", 1);
    setenv("PORT_SIM_BUSY", "COM3", 1);
    StderrCapture stderrText(scratchPath("stderr"));
    port().OPENCOM("COM1,9600,N,8,1");
    port().OPENCOM("COM2,9600,N,8,1");
    port().OPENCOM("COM3,9600,N,8,1");
    port().REALTIME(-1);
    port().REALTIME(0);
    EXPECT_EQ(stderrText.text(), "");
}

TEST_F(SimLibrary, TraceRecordsEveryCallButCtsAndTimeread)
{
    std::string trace = scratchPath("trace");
    unlink(trace.c_str());
    setenv("PORT_SIM_TRACE", trace.c_str(), 1);
    LoadedPort& p = port();
    p.OPENCOM("COM2,9600,N,8,1");
    p.OPENCOM("COM1,9600,N,8,1");
    p.OPENCOM("nonsense");
    p.DTR(1);
    p.RTS(0);
    p.TXD(0);
    p.CTS();
    p.TIMEINIT();
    p.TIMEREAD();
    p.REALTIME(-1);
    for (int i = 0; i < 5; ++i)
        p.CTS();
    p.TIMEREAD();
    p.REALTIME(0);
    p.REALTIME(-1);
    p.REALTIME(0);
    p.CLOSECOM();
    // Read while the library is still loaded: every line is written through.
    EXPECT_EQ(readFile(trace), "OPENCOM COM2,9600,N,8,1 -> 1\n"
                               "OPENCOM COM1,9600,N,8,1 -> 1\n"
                               "OPENCOM nonsense -> 0\n"
                               "DTR 1\n"
                               "RTS 0\n"
                               "TXD 0\n"
                               "TIMEINIT\n"
                               "REALTIME -1\n"
                               "REALTIME 0 cts=5\n"
                               "REALTIME -1\n"
                               "REALTIME 0 cts=0\n"
                               "CLOSECOM\n");
    unlink(trace.c_str());
}

TEST_F(SimLibrary, TraceAppendsToAnExistingFile)
{
    std::string trace = scratchPath("trace_append");
    {
        std::ofstream earlier(trace);
        earlier << "earlier line\n";
    }
    setenv("PORT_SIM_TRACE", trace.c_str(), 1);
    port().OPENCOM("COM3,9600,N,8,1");
    EXPECT_EQ(readFile(trace), "earlier line\nOPENCOM COM3,9600,N,8,1 -> 1\n");
    unlink(trace.c_str());
}

} // namespace
} // namespace tests
