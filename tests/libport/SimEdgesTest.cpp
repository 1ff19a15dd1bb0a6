// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated library's timed changes of CTS (CTSEDGES): their numbers,
// levels and instants against its own count, what it drops, where it refuses,
// and a port whose frequency drifts. Each test loads the library afresh.
#include "tests/libport/FreshSimLibrary.h"
#include "tests/libport/LoadedPort.h"
#include "tests/libport/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SimEdges : public FreshSimLibrary {
protected:
    SimEdges() : FreshSimLibrary("libport_sim_edges_") {}
    LoadedPort& port()
    {
        LoadedPort& loaded = FreshSimLibrary::port();
        EXPECT_NE(loaded.CTSEDGES, nullptr) << "the simulated library times its changes";
        return loaded;
    }
};

/// What a caller saw of one opening: every change handed over, the counts
/// taken between the calls, and each sample taken between two counts.
struct Watched {
    std::vector<port_cts_edge> edges;
    std::vector<port_cts_count> counts;
    struct Sample {
        port_cts_count before;
        std::int16_t level;
        port_cts_count after;
    };
    std::vector<Sample> samples;
    /// Indexes into edges where a call filled all its room, so that older
    /// changes may have been dropped just before.
    std::vector<std::size_t> fullCalls;
};

/// Counts, samples and takes the timed changes in turn for at least `least`,
/// and on until `enough` changes were handed over (or `most` passed): the
/// time alone does not say how many, as the test may be held up after its
/// last call.
Watched Watch(LoadedPort& port, Clock::duration least, std::size_t enough, Clock::duration most,
              std::int32_t capacity = 1 << 16)
{
    Watched watched;
    std::vector<port_cts_edge> room(static_cast<std::size_t>(capacity));
    const auto start = Clock::now();
    while (Clock::now() - start < most && (Clock::now() - start < least || watched.edges.size() < enough)) {
        Watched::Sample sample{};
        EXPECT_EQ(port.CTSCOUNT(&sample.before), PORT_COUNTS);
        sample.level = port.CTS();
        EXPECT_EQ(port.CTSCOUNT(&sample.after), PORT_COUNTS);
        watched.samples.push_back(sample);
        watched.counts.push_back(sample.before);
        watched.counts.push_back(sample.after);
        const std::int32_t filled = port.CTSEDGES(room.data(), capacity);
        EXPECT_GE(filled, 0);
        if (filled == capacity) {
            watched.fullCalls.push_back(watched.edges.size());
        }
        watched.edges.insert(watched.edges.end(), room.begin(), room.begin() + std::max(filled, 0));
    }
    return watched;
}

/// The edges agree with the count: each is numbered as the count reads just
/// after it, at the instant the count reaches that number. So every count
/// taken before an edge's instant reads less than its number, every count
/// taken at or after it reads at least its number, and reads its level when
/// that is the count's number. Numbers follow one another but after a full
/// call; levels alternate; a sample between two equal counts reads their
/// level, where samples see the line afresh (a cached status lags).
void ExpectAgreement(const Watched& watched, const std::string& what, bool samplesAfresh = true)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(watched.counts.empty());
    const std::uint32_t opening = watched.counts.front().opening;
    for (std::size_t i = 0; i < watched.edges.size(); ++i) {
        const port_cts_edge& edge = watched.edges[i];
        ASSERT_EQ(edge.opening, opening);
        ASSERT_EQ(edge.within_ns, 0);
        if (i == 0) {
            continue;
        }
        const port_cts_edge& previous = watched.edges[i - 1];
        const bool full =
            std::find(watched.fullCalls.begin(), watched.fullCalls.end(), i) != watched.fullCalls.end();
        const auto step = static_cast<std::int32_t>(edge.change - previous.change);
        ASSERT_TRUE(step == 1 || (full && step > 1))
            << "change " << previous.change << " then " << edge.change;
        ASSERT_GT(edge.at_ns, previous.at_ns);
        if (step % 2 == 1) {
            ASSERT_NE(edge.level, previous.level) << "change " << edge.change;
        } else {
            ASSERT_EQ(edge.level, previous.level) << "change " << edge.change;
        }
    }
    // Both in the order of time: one pass.
    std::vector<port_cts_count> counts = watched.counts;
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.at_ns < b.at_ns; });
    std::size_t next = 0; // the first edge after the count's instant
    for (const port_cts_count& count : counts) {
        while (next < watched.edges.size() && watched.edges[next].at_ns <= count.at_ns) {
            ++next;
        }
        if (next > 0) {
            const port_cts_edge& before = watched.edges[next - 1];
            ASSERT_GE(static_cast<std::int32_t>(count.changes - before.change), 0)
                << "count " << count.changes << " at " << count.at_ns << " ns, edge " << before.change
                << " at " << before.at_ns << " ns";
            if (count.changes == before.change) {
                ASSERT_EQ(count.level, before.level) << "count " << count.changes;
            }
        }
        if (next < watched.edges.size()) {
            const port_cts_edge& after = watched.edges[next];
            ASSERT_LT(static_cast<std::int32_t>(count.changes - after.change), 0)
                << "count " << count.changes << " at " << count.at_ns << " ns, edge " << after.change
                << " at " << after.at_ns << " ns";
        }
    }
    for (const Watched::Sample& sample : watched.samples) {
        if (samplesAfresh && sample.before.changes == sample.after.changes) {
            ASSERT_EQ(sample.level, sample.before.level) << "at " << sample.before.at_ns << " ns";
        }
    }
}

/// The changes numbered n and n + 2, both handed over, both rises (or,
/// with `falls`, both falls too): one period apart.
std::vector<std::pair<const port_cts_edge*, const port_cts_edge*>> PeriodPairs(const Watched& watched,
                                                                               bool falls = false)
{
    std::vector<std::pair<const port_cts_edge*, const port_cts_edge*>> pairs;
    for (std::size_t i = 2; i < watched.edges.size(); ++i) {
        const port_cts_edge& later = watched.edges[i];
        const port_cts_edge& earlier = watched.edges[i - 2];
        if ((later.level == 1 || falls) && later.change - earlier.change == 2) {
            pairs.emplace_back(&earlier, &later);
        }
    }
    return pairs;
}

TEST_F(SimEdges, AgreeWithTheCountAndLieOnePeriodApart)
{
    struct Case {
        const char* hz;
        double f;
    };
    for (const Case& c : {Case{"0.5", 0.5}, Case{"10.7", 10.7}, Case{"50.003", 50.003},
                          Case{"440.25", 440.25}, Case{"1000000.5", 1'000'000.5}}) {
        setenv("PORT_SIM_HZ_COM2", c.hz, 1);
        ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
        // Three changes hold a pair, of rises or of falls (a 50 % wave's falls
        // lie one period apart as its rises do); 0.5 Hz needs up to three seconds.
        const Watched watched = Watch(port(), 30ms, 3, 4s);
        port().CLOSECOM();
        ExpectAgreement(watched, std::string(c.hz) + " Hz");
        ASSERT_GE(watched.edges.size(), 3U) << c.hz << " Hz";
        if (watched.fullCalls.empty() || watched.fullCalls.front() != 0) {
            EXPECT_EQ(watched.edges.front().change, 1U)
                << c.hz << " Hz: the first change after the opening is the first handed over";
        }
        const auto pairs = PeriodPairs(watched, true);
        ASSERT_FALSE(pairs.empty()) << c.hz << " Hz";
        EXPECT_TRUE(watched.edges.size() < 4 || !PeriodPairs(watched).empty()) << c.hz << " Hz: rises";
        // Within a ns, and the wave's fixed-point step (a few parts in 10^11).
        const double period = 1e9 / c.f;
        for (const auto& [first, second] : pairs) {
            ASSERT_LE(std::abs(static_cast<double>(second->at_ns - first->at_ns) - period),
                      1 + period * 1e-10)
                << c.hz << " Hz: rises " << first->change << " and " << second->change;
        }
    }
}

// More changes than room: the latest of them, the older ones dropped for
// good (their numbers missing), and the next call goes on from the last.
TEST_F(SimEdges, GiveTheLatestWhenMoreCameThanRoom)
{
    setenv("PORT_SIM_HZ_COM2", "1000000", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    constexpr std::int32_t room = 10;
    port_cts_edge edges[room]{};
    std::this_thread::sleep_for(1ms);
    ASSERT_EQ(port().CTSEDGES(edges, room), room) << "a ms of a MHz fills ten places";
    const std::uint32_t lastBefore = edges[room - 1].change;
    std::this_thread::sleep_for(5ms); // some 10 000 changes
    port_cts_count before{};
    port_cts_count after{};
    ASSERT_EQ(port().CTSCOUNT(&before), PORT_COUNTS);
    ASSERT_EQ(port().CTSEDGES(edges, room), room);
    ASSERT_EQ(port().CTSCOUNT(&after), PORT_COUNTS);
    for (std::int32_t i = 1; i < room; ++i) {
        ASSERT_EQ(edges[i].change, edges[0].change + static_cast<std::uint32_t>(i));
    }
    EXPECT_GE(edges[room - 1].change, before.changes) << "the latest changes";
    EXPECT_LE(edges[room - 1].change, after.changes);
    EXPECT_GT(edges[0].change - lastBefore, 9000U) << "the older ones dropped, their numbers missing";
    EXPECT_LE(edges[room - 1].at_ns, after.at_ns);
    const std::uint32_t lastGiven = edges[room - 1].change;
    port_cts_edge next[1]{};
    ASSERT_EQ(port().CTSEDGES(next, 1), 1);
    EXPECT_GT(next[0].change, lastGiven) << "nothing handed over twice";
    // A caller that keeps up gets every change from there on.
    const Watched watched = Watch(port(), 20ms, 1000, 1s);
    ExpectAgreement(watched, "1 MHz after the drop");
    ASSERT_FALSE(watched.edges.empty());
    EXPECT_TRUE(watched.fullCalls.empty());
    EXPECT_EQ(watched.edges.front().change - next[0].change, 1U);
}

// The instants are on the library's clock: changes before the last TIMEINIT
// come negative, still one half period apart.
TEST_F(SimEdges, ChangesBeforeTheClocksRestartAreNegative)
{
    setenv("PORT_SIM_HZ_COM2", "1000", 1);
    const auto beforeOpening = Clock::now();
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    const auto opened = Clock::now();
    std::this_thread::sleep_for(20ms);
    const auto beforeRestart = Clock::now();
    port().TIMEINIT();
    const auto restarted = Clock::now();
    std::this_thread::sleep_for(5ms);
    std::vector<port_cts_edge> edges(4000);
    const std::int32_t answer = port().CTSEDGES(edges.data(), 4000);
    ASSERT_GE(answer, 40);
    const auto filled = static_cast<std::size_t>(answer);
    ASSERT_LT(edges[0].at_ns, 0);
    const auto ns = [](Clock::duration span) { return std::chrono::nanoseconds(span).count(); };
    EXPECT_GE(edges[0].at_ns, ns(beforeOpening - restarted)) << "not before the opening";
    EXPECT_LE(edges[0].at_ns, ns(opened - beforeRestart) + 500'000) << "the first change after the opening";
    EXPECT_EQ(edges[0].change, 1U);
    std::size_t negative = 0;
    for (std::size_t i = 0; i < filled; ++i) {
        negative += edges[i].at_ns < 0 ? 1U : 0U;
        if (i > 0) {
            ASSERT_LE(std::abs(edges[i].at_ns - edges[i - 1].at_ns - 500'000), 1)
                << "change " << edges[i].change;
        }
    }
    EXPECT_GE(negative, 30U) << "20 ms before the restart: some 40 changes";
    EXPECT_LT(negative, filled) << "and some after it";
    EXPECT_GT(edges[filled - 1].at_ns, 0);
}

// -1 where the count would not be there: no port, a blind port, a port that
// cannot count; a cached status still counts, and times, exactly; a steady
// line gives nothing.
TEST_F(SimEdges, AreTimedWhereThePortCounts)
{
    port_cts_edge edges[64]{};
    EXPECT_EQ(port().CTSEDGES(edges, 64), -1) << "no port open";
    struct Case {
        const char* what;
        const char* hz;
        const char* view;
        const char* count;
        bool timed;
    };
    for (const Case& c :
         {Case{"blind", "1000", "none", "on", false}, Case{"cannot count", "1000", "fresh", "off", false},
          Case{"cached", "1000", "cached:1ms", "on", true},
          Case{"cached, 2 kHz", "2000", "cached:1ms", "on", true},
          Case{"fresh", "1000", "fresh", "on", true}}) {
        setenv("PORT_SIM_HZ_COM2", c.hz, 1);
        setenv("PORT_SIM_VIEW", c.view, 1);
        setenv("PORT_SIM_COUNT", c.count, 1);
        ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1) << c.what;
        if (!c.timed) {
            std::this_thread::sleep_for(3ms);
            EXPECT_EQ(port().CTSEDGES(edges, 64), -1) << c.what;
            port().CLOSECOM();
            EXPECT_EQ(port().CTSEDGES(edges, 64), -1) << c.what << ", closed";
            continue;
        }
        const Watched watched = Watch(port(), 20ms, 40, 1s);
        port().CLOSECOM();
        ExpectAgreement(watched, c.what, std::string(c.view) == "fresh");
        EXPECT_GE(watched.edges.size(), 30U) << c.what;
        EXPECT_EQ(port().CTSEDGES(edges, 64), -1) << c.what << ", closed";
    }
    setenv("PORT_SIM_VIEW", "fresh", 1);
    setenv("PORT_SIM_COUNT", "on", 1);
    setenv("PORT_SIM_HZ_COM2", "high", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    std::this_thread::sleep_for(3ms);
    EXPECT_EQ(port().CTSEDGES(edges, 64), 0) << "a steady line";
}

// A fresh opening numbers its changes from its own start and never hands
// over the earlier opening's; opening the open port again is no new opening.
TEST_F(SimEdges, BelongToTheirOpening)
{
    setenv("PORT_SIM_HZ_COM1", "1000", 1);
    setenv("PORT_SIM_HZ_COM2", "1000", 1);
    port_cts_edge edges[64]{};
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    std::this_thread::sleep_for(10ms);
    ASSERT_GE(port().CTSEDGES(edges, 64), 15);
    const std::uint32_t first = edges[0].opening;
    std::this_thread::sleep_for(5ms); // changes left untaken
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    ASSERT_GE(port().CTSEDGES(edges, 64), 8);
    EXPECT_EQ(edges[0].opening, first) << "the same port stays open";
    EXPECT_GT(edges[0].change, 15U);

    std::this_thread::sleep_for(5ms); // changes the new opening must not give
    ASSERT_EQ(port().OPENCOM("COM1,9600,N,8,1"), 1);
    port().TIMEINIT();
    std::this_thread::sleep_for(4ms);
    port_cts_count count{};
    ASSERT_EQ(port().CTSCOUNT(&count), PORT_COUNTS);
    const std::int32_t filled = port().CTSEDGES(edges, 64);
    ASSERT_GE(filled, 6);
    ASSERT_GE(static_cast<std::uint32_t>(filled), count.changes);
    EXPECT_NE(edges[0].opening, first);
    EXPECT_EQ(edges[0].change, 1U) << "numbered from the opening";
    EXPECT_GE(edges[0].at_ns, -600'000) << "none from before it";
    for (std::int32_t i = 0; i < filled; ++i) {
        EXPECT_EQ(edges[i].change, static_cast<std::uint32_t>(i + 1));
    }
}

/// The library's clock's start on CLOCK_MONOTONIC, to within `width` ns.
struct ClockStart {
    std::int64_t ns;
    std::int64_t width;
};

std::int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

ClockStart RestartClock(LoadedPort& port)
{
    ClockStart best{0, INT64_MAX};
    for (int attempt = 0; attempt < 20 && best.width > 20'000; ++attempt) {
        const std::int64_t before = MonotonicNs();
        port.TIMEINIT();
        const std::int64_t after = MonotonicNs();
        if (after - before < best.width) {
            best = {before + (after - before) / 2, after - before};
        }
    }
    return best;
}

// A drifting port: the frequency between two rises is the sine's
// f0 + amount * sin(2 pi t / period), t on the monotonic clock; counts,
// samples and edges still agree.
TEST_F(SimEdges, FollowTheDrift)
{
    const double f0 = 1000;
    const double amount = 100;
    const double periodNs = 1e9;
    setenv("PORT_SIM_HZ_COM2", "1000", 1);
    setenv("PORT_SIM_DRIFT_COM2", "100Hz/1s", 1);
    StderrCapture stderrText(scratchPath("stderr"));
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    const ClockStart start = RestartClock(port());
    const Watched watched = Watch(port(), 300ms, 600, 2s);
    port().CLOSECOM();
    EXPECT_EQ(stderrText.text(), "") << "a well-formed drift";
    ExpectAgreement(watched, "drifting");
    const auto pairs = PeriodPairs(watched);
    ASSERT_GT(pairs.size(), 200U);
    // Where the clock's start is known to 20 us, the sine's value is to 0.013 Hz.
    const double tolerance =
        0.005 + amount * 2 * std::numbers::pi / periodNs * static_cast<double>(start.width);
    double lowest = f0 + amount;
    double highest = f0 - amount;
    for (const auto& [first, second] : pairs) {
        const double measured = 1e9 / static_cast<double>(second->at_ns - first->at_ns);
        const double middle =
            static_cast<double>(start.ns) + static_cast<double>(first->at_ns + second->at_ns) / 2;
        const double angle = 2 * std::numbers::pi * std::fmod(middle, periodNs) / periodNs;
        ASSERT_NEAR(measured, f0 + amount * std::sin(angle), tolerance)
            << "rises " << first->change << " and " << second->change;
        lowest = std::min(lowest, measured);
        highest = std::max(highest, measured);
    }
    EXPECT_GT(highest - lowest, 30) << "300 ms of a 1 s drift of 100 Hz wander by 40 Hz at the least";
}

// CTSWAIT on a drifting port wakes at the change the edges time: never
// before it, and the count has reached it by then.
TEST_F(SimEdges, WaitWakesAtTheDriftingChange)
{
    setenv("PORT_SIM_HZ_COM2", "1000", 1);
    setenv("PORT_SIM_DRIFT_COM2", "400Hz/1s", 1);
    ASSERT_EQ(port().OPENCOM("COM2,9600,N,8,1"), 1);
    port().TIMEINIT();
    port_cts_edge edges[64]{};
    for (int wait = 0; wait < 20; ++wait) {
        ASSERT_GE(port().CTSEDGES(edges, 64), 0);
        port_cts_count before{};
        ASSERT_EQ(port().CTSCOUNT(&before), PORT_COUNTS);
        ASSERT_EQ(port().CTSWAIT(before.level, 100'000), 1);
        const std::int64_t woken = port().TIMEREADNS();
        port_cts_count after{};
        ASSERT_EQ(port().CTSCOUNT(&after), PORT_COUNTS);
        ASSERT_GT(after.changes, before.changes);
        const std::int32_t filled = port().CTSEDGES(edges, 64);
        ASSERT_GE(filled, 1);
        EXPECT_EQ(edges[0].change, before.changes + 1);
        EXPECT_NE(edges[0].level, before.level);
        EXPECT_LE(edges[0].at_ns, woken) << "woken at the change at the earliest";
        EXPECT_GT(edges[0].at_ns, before.at_ns);
    }
}

// A drift that is malformed, too large for the port's frequency or set on a
// steady line is reported once, naming its variable, and the port keeps its
// wave exactly.
TEST_F(SimEdges, DriftThatCannotBeIsReportedAndIgnored)
{
    struct Case {
        const char* hz;
        const char* drift;
    };
    for (const Case& c : {Case{"1000", "fast"}, Case{"1000", "0.05Hz"}, Case{"1000", "0.05Hz/10"},
                          Case{"1000", "0.05Hz/0.5s"}, Case{"1000", "0.05Hz/25h"}, Case{"1000", "0Hz/10min"},
                          Case{"1000", "500.5Hz/10min"}, Case{"high", "1Hz/10min"}}) {
        const std::string what = std::string(c.hz) + " Hz drifting by " + c.drift;
        setenv("PORT_SIM_HZ_COM2", c.hz, 1);
        setenv("PORT_SIM_DRIFT_COM2", c.drift, 1);
        StderrCapture stderrText(scratchPath("stderr"));
        Watched watched;
        {
            LoadedPort fresh(PORT_SIM_LIBRARY);
            for (int i = 0; i < 3; ++i) {
                fresh.CLOSECOM();
                ASSERT_EQ(fresh.OPENCOM("COM2,9600,N,8,1"), 1) << what;
            }
            watched = Watch(fresh, 20ms, 40, 1s);
            fresh.CLOSECOM();
        }
        const std::string report = stderrText.text();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << what << ": " << report;
        EXPECT_NE(report.find("PORT_SIM_DRIFT_COM2"), std::string::npos) << what << ": " << report;
        if (std::string(c.hz) == "high") {
            EXPECT_TRUE(watched.edges.empty()) << what;
            continue;
        }
        const auto pairs = PeriodPairs(watched);
        ASSERT_GT(pairs.size(), 10U) << what;
        for (const auto& [first, second] : pairs) {
            ASSERT_LE(std::abs(second->at_ns - first->at_ns - 1'000'000), 1) << what;
        }
    }
    unsetenv("PORT_SIM_DRIFT_COM2");
}

} // namespace
} // namespace tests
