// SPDX-License-Identifier: GPL-3.0-or-later
// A Port library's clocks checked against the program's own: one that runs
// at the wrong speed marks the reading, one that never reaches the gate's
// end cannot hold the gate, and a fine clock that lies overflows nothing.
#include "GateScript.h"
#include "meter/FrequencyGate.h"
#include "meter/GateWatch.h"
#include "tests/support/FakePort.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tests {
namespace {

using meter::FrequencyGate;
using meter::GateWatch;

/// A fake whose millisecond clock advances one ms at every reading since
/// TIMEINIT (times `msPerRead`), and a program clock the test moves.
class ClockedFake : public FakePort {
public:
    explicit ClockedFake(double msPerRead) : msPerRead_(msPerRead)
    {
        clock = [this] {
            return static_cast<binding::ElapsedMs>(static_cast<double>(timereadCalls - base_) * msPerRead_);
        };
        // CTS changes at every sample: a rise every other one.
        line = [this] { return static_cast<binding::LineSample>(ctsCalls % 2); };
    }
    void TIMEINIT() override
    {
        FakePort::TIMEINIT();
        base_ = timereadCalls;
    }
    long timereadCallsAtInit() const { return base_; }

    /// The program's clock: `programNsPerRead` at every library clock reading
    /// and the time a pump waited.
    std::int64_t programNs = 0;

private:
    double msPerRead_;
    long base_ = 0;
};

/// A pump that lets the program's clock run while it "waits".
struct ClockPump {
    std::int64_t& programNs;
    void operator()() {}
    void Wait(binding::ElapsedMs ms) { programNs += std::int64_t{ms} * 1'000'000; }
};

GateWatch WatchOn(ClockedFake& fake, std::int64_t programNsPerRead)
{
    return GateWatch(
        [&fake, programNsPerRead] { return fake.timereadCalls * programNsPerRead + fake.programNs; });
}

// The library's millisecond clock against the program's over a sampling
// gate: as fast, twice as fast, half as fast, and a fine clock that runs
// fast beside a right millisecond one.
TEST(LibraryClock, AClockOfTheWrongSpeedMarksTheReading)
{
    UserLocale english("en_US.UTF-8");
    struct Case {
        const char* what;
        std::int64_t programNsPerRead; ///< the library's clock advances 1 ms a reading
        bool fineClockLies;
        bool marked;
    };
    for (const Case& c :
         {Case{"the same speed", 1'000'000, false, false}, Case{"twice real time", 500'000, false, true},
          Case{"half real time", 2'000'000, false, true},
          Case{"a fine clock at twice real time", 1'000'000, true, true}}) {
        SCOPED_TRACE(c.what);
        ClockedFake fake(1.0);
        if (c.fineClockLies) {
            fake.fineClock = [&fake] { return binding::ElapsedNs{fake.timereadCalls} * 2'000'000; };
        }
        FrequencyGate gate(fake);
        gate.WatchClock(WatchOn(fake, c.programNsPerRead));
        const readings::Reading reading = gate.Measure([] {});
        // (A rise every other sample is marked as too sparse anyway: the
        // watch's own word is what tells.)
        EXPECT_EQ(reading.mark.note.find("disagrees") != std::string::npos, c.marked) << reading.mark.note;
        EXPECT_TRUE(reading.mark.marked || !c.marked);
        // Without the watch (as before) the same gate reads the same, unmarked.
        ClockedFake unwatched(1.0);
        FrequencyGate plain(unwatched);
        EXPECT_EQ(plain.Measure([] {}).hz, reading.hz);
    }
}

// A gate that sleeps in CTSWAIT between its samples is watched as well: its
// clocks agreeing with the program's mark nothing, running at twice real
// time marks the reading.
TEST(LibraryClock, AGateThatWaitsForChangesIsWatchedToo)
{
    UserLocale english("en_US.UTF-8");
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "twice real time" : "the same speed");
        ClockedFake fake(1.0);
        // The fine clock moves as the millisecond one: a millisecond a reading.
        fake.fineClock = [&fake] {
            ++fake.timereadCalls;
            return binding::ElapsedNs{fake.timereadCalls - fake.timereadCallsAtInit()} * 1'000'000;
        };
        fake.wait = [](binding::LineSample, binding::WaitUs) { return binding::WaitAnswer{1}; };
        FrequencyGate gate(fake);
        gate.WatchClock(WatchOn(fake, twice ? 500'000 : 1'000'000));
        const readings::Reading reading = gate.Measure([] {});
        EXPECT_GT(fake.ctsWaitCalls, 0) << "the gate waited in CTSWAIT";
        EXPECT_EQ(reading.mark.note.find("disagrees") != std::string::npos, twice) << reading.mark.note;
    }
}

// A TIMEREAD that never advances: the sampling gate and the waiting gate
// (no port open) both end by the program's clock, and the reading is marked.
TEST(LibraryClock, AClockThatStandsStillCannotHoldTheGate)
{
    UserLocale english("en_US.UTF-8");
    for (const bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "waiting gate" : "sampling gate");
        ClockedFake fake(0.0);
        if (counting) {
            fake.count = [](binding::CtsCount&) { return binding::kNoPortOpen; };
        }
        FrequencyGate gate(fake);
        gate.WatchClock(WatchOn(fake, 1'000));
        const readings::Reading reading = gate.Measure(ClockPump{fake.programNs});
        const std::int64_t programNs = fake.timereadCalls * 1'000 + fake.programNs;
        EXPECT_GE(programNs, GateWatch::kMostGateNs);
        EXPECT_LT(programNs, 2 * GateWatch::kMostGateNs) << "the gate ended by the program's clock, late";
        EXPECT_TRUE(reading.mark.marked);
        EXPECT_NE(reading.mark.note.find("counted 0 ms"), std::string::npos) << reading.mark.note;
    }
}

// A fine clock that leaps to the ends of its range and back: no signed
// overflow (UBSan stops the test there), and no negative time in the note.
TEST(LibraryClock, AFineClockThatLiesOverflowsNothing)
{
    const std::vector<std::vector<binding::ElapsedNs>> lies = {
        {INT64_MAX, 0, INT64_MAX, 1, INT64_MAX},
        {0, INT64_MAX - 1, 0, INT64_MAX - 1, 0},
        {INT64_MAX, INT64_MAX, 0, 0, INT64_MAX},
        {1'000'000, 0, 2'000'000, 0, 3'000'000},
    };
    for (const std::vector<binding::ElapsedNs>& lie : lies) {
        FakePort fake;
        std::vector<Pass> passes;
        // Enough samples for the fine clock's windows to be judged.
        for (std::size_t i = 0; i < 64 * meter::SampleWindowDurations::kPasses; ++i) {
            const auto ms =
                static_cast<binding::ElapsedMs>(i * 1000 / (64 * meter::SampleWindowDurations::kPasses));
            passes.push_back({ms, static_cast<binding::LineSample>(i % 2),
                              lie[(i / meter::SampleWindowDurations::kPasses) % lie.size()]});
        }
        ScriptPasses(fake, passes);
        FrequencyGate gate(fake);
        const readings::Reading reading = gate.Measure([] {});
        EXPECT_EQ(reading.mark.note.find('-'), std::string::npos) << reading.mark.note;
        const meter::Absences absences = gate.LastGateAbsences();
        EXPECT_GE(absences.TotalNs(), 0);
        EXPECT_GE(absences.LongestNs(), 0);
    }
}

} // namespace
} // namespace tests
