// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Port library: its signals, busy ports, environment reports
// and trace. Each test loads the library afresh.
#include "tests/libport/FreshSimLibrary.h"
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
#include <thread>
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

class SimLibrary : public FreshSimLibrary {
protected:
    SimLibrary() : FreshSimLibrary("libport_sim_") {}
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
        if (gap >= 0.25 / hz) {
            count.missable += gap * hz + 1;
        }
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
        if (*c.value != '\0') {
            setenv(c.variable, c.value, 1);
        } else {
            unsetenv(c.variable);
        }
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
    for (int i = 0; i < 100000; ++i) {
        high += port().CTS();
    }
    EXPECT_EQ(high, 100000);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    for (int i = 0; i < 100000; ++i) {
        high += port().CTS();
    }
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
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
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
          Case{"PORT_SIM_REALTIME", "yes"}, Case{"PORT_SIM_COUNT", "1"}}) {
        setenv(c.variable, c.value, 1);
        StderrCapture stderrText(scratchPath("stderr"));
        {
            LoadedPort fresh(PORT_SIM_LIBRARY);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(fresh.OPENCOM("COM2,9600,N,8,1"), 1)
                    << c.variable << "=" << c.value << " busies nothing";
            }
            // The default 1000 Hz wave: both levels within a few periods.
            bool seen[2] = {false, false};
            fresh.REALTIME(-1);
            fresh.TIMEINIT();
            while (!(seen[0] && seen[1]) && fresh.TIMEREAD() < 5000) {
                seen[fresh.CTS()] = true;
            }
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
        if (c.value != nullptr) {
            setenv("PORT_SIM_REALTIME", c.value, 1);
        } else {
            unsetenv("PORT_SIM_REALTIME");
        }
        LoadedPort fresh(PORT_SIM_LIBRARY);
        fresh.REALTIME(-1);
        const int during = presentPolicy();
        fresh.REALTIME(0);
        EXPECT_EQ(presentPolicy(), before) << (c.value ? c.value : "unset");
        if (c.raises) {
            EXPECT_TRUE(during == SCHED_FIFO || during == before) << "where the system allows it";
        } else {
            EXPECT_EQ(during, before) << c.value;
        }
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

TEST_F(SimLibrary, TraceRecordsEveryCallButCtsTimereadAndCtsCount)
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
    port_cts_count count{};
    p.CTSCOUNT(&count);
    p.TIMEINIT();
    p.TIMEREAD();
    p.REALTIME(-1);
    for (int i = 0; i < 5; ++i) {
        p.CTS();
    }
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

// The port's own count: exact, from the wave itself, whatever the caller did
// meanwhile. Between two counts of one opening the changes are the half
// periods begun in the time the library measured, so they differ from
// 2 f dt by less than one, and rises = (changes + e - s) / 2 is whole.
TEST_F(SimLibrary, CountIsExactOverTheTimeTheLibraryMeasured)
{
    struct Case {
        const char* hz;
        double f;
        int sleepMs;
    };
    for (const Case& c : {Case{"1", 1, 600}, Case{"12.5", 12.5, 130}, Case{"440", 440, 77},
                          Case{"1000", 1000, 20}, Case{"99999.5", 99999.5, 33}, Case{"1000000", 1e6, 11}}) {
        setenv("PORT_SIM_HZ_COM2", c.hz, 1);
        ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
        port_cts_count first{};
        port_cts_count last{};
        ASSERT_EQ(port().CTSCOUNT(&first), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.sleepMs));
        ASSERT_EQ(port().CTSCOUNT(&last), 1);
        port().CLOSECOM();

        EXPECT_EQ(last.opening, first.opening);
        const double expected = 2 * c.f * static_cast<double>(last.at_ns - first.at_ns) / 1e9;
        const std::uint32_t changes = last.changes - first.changes;
        EXPECT_LT(std::abs(changes - expected), 1 + 1e-6)
            << c.hz << " Hz: " << changes << " for " << expected;
        EXPECT_EQ((changes + static_cast<std::uint32_t>(last.level - first.level)) % 2, 0U) << c.hz;
    }
}

// PORT_SIM_VIEW: each port opened sees CTS as the variable says then, and
// CTSVIEW tells it.
TEST_F(SimLibrary, ViewIsWhatTheVariableSaidWhenThePortOpened)
{
    port_cts_view view{};
    EXPECT_EQ(port().CTSVIEW(&view), -1) << "no port open";
    struct Case {
        const char* view;
        const char* count;
        std::int16_t sight;
        std::int16_t counting;
        std::int64_t refreshNs;
    };
    for (const Case& c : {Case{nullptr, nullptr, PORT_SIGHT_FRESH, PORT_COUNTING_DELTA, 0},
                          Case{"fresh", "off", PORT_SIGHT_FRESH, PORT_COUNTING_NONE, 0},
                          Case{"cached:1ms", "on", PORT_SIGHT_CACHED, PORT_COUNTING_DELTA, 1'000'000},
                          Case{"none", "on", PORT_SIGHT_NONE, PORT_COUNTING_NONE, 0}}) {
        c.view != nullptr ? setenv("PORT_SIM_VIEW", c.view, 1) : unsetenv("PORT_SIM_VIEW");
        c.count != nullptr ? setenv("PORT_SIM_COUNT", c.count, 1) : unsetenv("PORT_SIM_COUNT");
        ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
        view = port_cts_view{};
        ASSERT_EQ(port().CTSVIEW(&view), 1);
        port().CLOSECOM();
        const char* name = c.view != nullptr ? c.view : "(unset)";
        EXPECT_EQ(view.sight, c.sight) << name;
        EXPECT_EQ(view.counting, c.counting) << name;
        EXPECT_EQ(view.refresh_ns, c.refreshNs) << name;
        EXPECT_STREQ(view.driver, "simulated") << name;
    }
}

// A cached status changes only at the driver's refreshes: samples taken
// between two refreshes all read the same, whatever the line did.
TEST_F(SimLibrary, CachedSamplesChangeOnlyAtTheRefreshes)
{
    setenv("PORT_SIM_HZ_COM2", "2000", 1);
    setenv("PORT_SIM_VIEW", "cached:1ms", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    // A 2 kHz wave sampled every millisecond at the same phase: a steady
    // line to a driver that refreshes every millisecond.
    long changesSeen = 0;
    long samples = 0;
    std::int16_t previous = port().CTS();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
        const std::int16_t sample = port().CTS();
        changesSeen += sample != previous ? 1 : 0;
        previous = sample;
        ++samples;
    }
    EXPECT_GT(samples, 1000);
    EXPECT_EQ(changesSeen, 0) << "a fresh look would see some 200 changes in 50 ms";
    // The count is the port's own and sees every change.
    port_cts_count first{};
    port_cts_count last{};
    ASSERT_EQ(port().CTSCOUNT(&first), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(port().CTSCOUNT(&last), 1);
    EXPECT_GT(last.changes - first.changes, 70U);
}

// A driver that cannot see CTS reports it asserted and never counts.
TEST_F(SimLibrary, BlindPortReportsCtsAssertedAndCountsNothing)
{
    setenv("PORT_SIM_HZ_COM2", "1000", 1);
    setenv("PORT_SIM_VIEW", "none", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    port_cts_count first{};
    port_cts_count last{};
    ASSERT_EQ(port().CTSCOUNT(&first), 1);
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(port().CTS(), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(port().CTSCOUNT(&last), 1);
    EXPECT_EQ(last.changes, first.changes);
    EXPECT_EQ(last.level, 1);
    EXPECT_GT(last.at_ns, first.at_ns);
}

// The count and CTS read the same wave: a sample between two counts that
// saw no change reads their level.
TEST_F(SimLibrary, CountAgreesWithTheSampledLevel)
{
    setenv("PORT_SIM_HZ_COM2", "10000", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        port_cts_count before{};
        port_cts_count after{};
        port().CTSCOUNT(&before);
        const std::int16_t sample = port().CTS();
        port().CTSCOUNT(&after);
        if (before.changes == after.changes) {
            ASSERT_EQ(sample, before.level) << "at " << before.at_ns << " ns";
            ASSERT_EQ(after.level, before.level);
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000) << "most triples fit within a half period of 50 us";
}

// CTSWAIT sleeps until the wave changes, as a sample would show it: a fresh
// look at the next change, a cached status at the refresh that shows one
// (a 2 kHz wave refreshed every millisecond at its own phase never does),
// never on a blind port, and at once where the line already differs.
TEST_F(SimLibrary, WaitSleepsUntilTheWaveChanges)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* what;
        const char* hz;
        const char* view;
        std::int32_t timeoutUs;
        std::int16_t answer;
        std::chrono::microseconds least; ///< the wait lasts at least this
        std::chrono::microseconds most;  ///< and at most this
    };
    ASSERT_NE(port().CTSWAIT, nullptr);
    EXPECT_EQ(port().CTSWAIT(0, 1000), -1) << "no port open";
    for (const Case& c : {
             Case{"10 Hz, fresh", "10", "fresh", 1'000'000, 1, 0ms, 60ms},
             Case{"steady", "high", "fresh", 20'000, 0, 20ms, 200ms},
             Case{"2 kHz under a 1 ms refresh", "2000", "cached:1ms", 20'000, 0, 20ms, 200ms},
             Case{"10 Hz under a 1 ms refresh", "10", "cached:1ms", 1'000'000, 1, 0ms, 60ms},
             Case{"blind", "10", "none", 1'000'000, -1, 0ms, 10ms},
         }) {
        SCOPED_TRACE(c.what);
        setenv("PORT_SIM_HZ_COM2", c.hz, 1);
        setenv("PORT_SIM_VIEW", c.view, 1);
        ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
        const std::int16_t level = port().CTS();
        if (c.answer != -1) {
            EXPECT_EQ(port().CTSWAIT(level == 0 ? 1 : 0, c.timeoutUs), 1) << "it differs already";
        }
        for (int wait = 0; wait < 3; ++wait) {
            const std::int16_t before = port().CTS();
            const auto start = Clock::now();
            EXPECT_EQ(port().CTSWAIT(before, c.timeoutUs), c.answer);
            const auto waited = Clock::now() - start;
            EXPECT_GE(waited, c.least);
            EXPECT_LE(waited, c.most);
            if (c.answer == 1) {
                EXPECT_NE(port().CTS(), before) << "woken at the change";
            }
        }
        port().CLOSECOM();
    }
    setenv("PORT_SIM_VIEW", "fresh", 1);
    setenv("PORT_SIM_COUNT", "off", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    EXPECT_EQ(port().CTSWAIT(port().CTS(), 1000), -1) << "a port that cannot count does not tell of changes";
    port().CLOSECOM();
    unsetenv("PORT_SIM_COUNT");
}

TEST_F(SimLibrary, SteadyLinesCountNothing)
{
    setenv("PORT_SIM_HZ_COM1", "high", 1);
    setenv("PORT_SIM_HZ_COM2", "low", 1);
    for (const char* text : {"COM1,9600,N,8,1", "COM2,9600,N,8,1"}) {
        ASSERT_EQ(port().OPENCOM(text), 1);
        port_cts_count first{};
        port_cts_count last{};
        ASSERT_EQ(port().CTSCOUNT(&first), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(port().CTSCOUNT(&last), 1);
        EXPECT_EQ(first.changes, 0U) << text;
        EXPECT_EQ(last.changes, 0U) << text;
        EXPECT_EQ(last.level, port().CTS()) << text;
    }
}

// A count belongs to an opening: a fresh one starts again from nothing; with
// no port open, or one that cannot count, the caller's count stays untouched.
TEST_F(SimLibrary, CountsBelongToAnOpening)
{
    setenv("PORT_SIM_BUSY", "COM3", 1);
    port_cts_count untouched{};
    untouched.opening = 77;
    untouched.changes = 88;
    port_cts_count count = untouched;
    auto same = [](const port_cts_count& a, const port_cts_count& b) {
        return a.opening == b.opening && a.changes == b.changes && a.level == b.level && a.at_ns == b.at_ns;
    };
    EXPECT_EQ(port().CTSCOUNT(&count), -1) << "no port open yet";
    EXPECT_TRUE(same(count, untouched));

    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    ASSERT_EQ(port().CTSCOUNT(&count), 1);
    const std::uint32_t com2 = count.opening;
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    ASSERT_EQ(port().CTSCOUNT(&count), 1);
    EXPECT_EQ(count.opening, com2) << "the same port stays open";
    ASSERT_EQ(port().OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_EQ(port().CTSCOUNT(&count), 1);
    const std::uint32_t com1 = count.opening;
    EXPECT_NE(com1, com2);
    EXPECT_LT(count.changes, 2U) << "a fresh opening counts from its own start";

    EXPECT_EQ(port().OPENCOM("COM3,9600,N,8,1"), 0);
    count = untouched;
    EXPECT_EQ(port().CTSCOUNT(&count), -1) << "a busy port opens nothing and counts nothing";
    EXPECT_TRUE(same(count, untouched));

    ASSERT_EQ(port().OPENCOM("COM1,9600,N,8,1"), 1);
    ASSERT_EQ(port().CTSCOUNT(&count), 1);
    EXPECT_NE(count.opening, com1) << "opened afresh";
    port().CLOSECOM();
    count = untouched;
    EXPECT_EQ(port().CTSCOUNT(&count), -1);
    EXPECT_TRUE(same(count, untouched));
}

// The count's instant is on TIMEREAD's clock, finer.
TEST_F(SimLibrary, CountIsTimedOnTheLibrarysClock)
{
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    port().TIMEINIT();
    for (int i = 0; i < 5; ++i) {
        const std::int32_t before = port().TIMEREAD();
        port_cts_count count{};
        ASSERT_EQ(port().CTSCOUNT(&count), 1);
        const std::int32_t after = port().TIMEREAD();
        EXPECT_GE(count.at_ns, std::int64_t{before} * 1'000'000);
        EXPECT_LT(count.at_ns, (std::int64_t{after} + 1) * 1'000'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// PORT_SIM_COUNT=off: ports opened from then on cannot count, so the meter
// samples them; read at each fresh opening, as the frequency is.
TEST_F(SimLibrary, CountVariableSaysWhetherPortsCount)
{
    struct Case {
        const char* value;
        std::int16_t answer;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"on", 1}, Case{"ON", 1}, Case{"off", 0}, Case{"Off", 0}}) {
        if (c.value != nullptr) {
            setenv("PORT_SIM_COUNT", c.value, 1);
        } else {
            unsetenv("PORT_SIM_COUNT");
        }
        LoadedPort fresh(PORT_SIM_LIBRARY);
        ASSERT_EQ(fresh.OPENCOM("COM2,9600,N,8,1"), 1);
        port_cts_count count{};
        EXPECT_EQ(fresh.CTSCOUNT(&count), c.answer) << (c.value ? c.value : "unset");
        setenv("PORT_SIM_COUNT", c.answer == 1 ? "off" : "on", 1);
        EXPECT_EQ(fresh.CTSCOUNT(&count), c.answer) << "the open port keeps what it was opened with";
        ASSERT_EQ(fresh.OPENCOM("COM1,9600,N,8,1"), 1);
        EXPECT_EQ(fresh.CTSCOUNT(&count), 1 - c.answer) << "a fresh opening reads the variable again";
    }
}

} // namespace
} // namespace tests
