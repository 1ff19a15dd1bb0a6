// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimSettings.h"

#include <gtest/gtest.h>

namespace tests {
namespace {

using libport::sim::SimSettings;

// Line values are "high" or "low" in any letter case, or a plain positive decimal frequency up to
// 2000000; leading zeros pass, but signs, exponents, spaces, units, zero and anything above
// 2000000 (such as 2000000.5) fail.
TEST(SimSettings, LineValues)
{
    for (const char* good : {"high", "HIGH", "low", "Low", "50", "1000", "0.5", "12.25", "1000000",
                             "1000000.5", "2000000", "007"}) {
        EXPECT_TRUE(SimSettings::ParseLine(good).has_value()) << good;
    }
    for (const char* bad : {"", "fast", "0", "0.0", "-5", "+5", "1e3", "50Hz", " 50", "nan", "inf", "1.2.3",
                            ".", "2000000.5", "highs"}) {
        EXPECT_FALSE(SimSettings::ParseLine(bad).has_value()) << '"' << bad << '"';
    }
    // A steady line samples as 1 when high and 0 when low.
    EXPECT_EQ(SimSettings::ParseLine("high")->Sample(), 1);
    EXPECT_EQ(SimSettings::ParseLine("low")->Sample(), 0);
}

// A drift is a frequency, with "Hz" optional and in any case, then a slash and a duration in s,
// min or h, kept as nanoseconds: 1.5h gives 5400 s and 0.25min gives 15 s. Durations from 1 s to
// 24 h pass, so 0.5s and 25h fail, as do ms and spaces.
TEST(SimSettings, DriftValues)
{
    using Drift = libport::sim::DriftingWave::Drift;
    // One second in nanoseconds, the unit the parsed drift holds.
    constexpr std::uint64_t second = 1'000'000'000;
    struct Good {
        const char* text;
        Drift drift;
    };
    for (const Good& good : {Good{"0.05Hz/10min", {0.05, 600 * second}},
                             Good{"0.05hz/10MIN", {0.05, 600 * second}}, Good{"2/90s", {2, 90 * second}},
                             Good{"100Hz/1s", {100, second}}, Good{"0.5Hz/1.5h", {0.5, 5400 * second}},
                             Good{"1Hz/24h", {1, 86'400 * second}}, Good{"3Hz/0.25min", {3, 15 * second}}}) {
        EXPECT_EQ(SimSettings::ParseDrift(good.text), good.drift) << good.text;
    }
    for (const char* bad : {"", "0.05Hz", "0.05Hz/", "/10min", "0.05Hz/10", "0Hz/10min", "-1Hz/10min",
                            "0.05Hz/0.5s", "0.05Hz/25h", "0.05Hz/10 min", "0.05 Hz/10min", "1e-2Hz/10min",
                            "0.05Hz/10min/2", "0.05Hz/10ms", "0.05kHz/10min", "nan/10min", "0.05Hz/infs"}) {
        EXPECT_FALSE(SimSettings::ParseDrift(bad).has_value()) << '"' << bad << '"';
    }
}

// An empty list parses to an empty set rather than failing; entries are COMn with n at least 1,
// any case, joined by single commas with no spaces.
TEST(SimSettings, PortLists)
{
    EXPECT_EQ(SimSettings::ParsePortList(""), std::set<unsigned>{});
    EXPECT_EQ(SimSettings::ParsePortList("COM2"), std::set<unsigned>{2});
    EXPECT_EQ(SimSettings::ParsePortList("COM1,com2"), (std::set<unsigned>{1, 2}));
    for (const char* bad : {"COM0", "COM1,", ",COM1", "COM1,,COM2", "COM1;COM2", "LPT1", "COM1 ", "1"}) {
        EXPECT_FALSE(SimSettings::ParsePortList(bad).has_value()) << '"' << bad << '"';
    }
}

// A cached view's bare number is nanoseconds, so 500000 gives 500 us; only us and ms units pass,
// and the period must lie above zero and at most 1000 ms.
TEST(SimSettings, ViewValues)
{
    using Sight = SimSettings::View::Sight;
    struct Good {
        const char* text;
        SimSettings::View view;
    };
    for (const Good& good :
         {Good{"fresh", {Sight::Fresh, 0}}, Good{"FRESH", {Sight::Fresh, 0}}, Good{"none", {Sight::None, 0}},
          Good{"cached:1ms", {Sight::Cached, 1'000'000}}, Good{"Cached:250us", {Sight::Cached, 250'000}},
          Good{"cached:16ms", {Sight::Cached, 16'000'000}}, Good{"cached:500000", {Sight::Cached, 500'000}},
          Good{"cached:1000ms", {Sight::Cached, 1'000'000'000}}}) {
        EXPECT_EQ(SimSettings::ParseView(good.text), good.view) << good.text;
    }
    for (const char* bad :
         {"", "cached", "cached:", "cached:0", "cached:0ms", "cached:1001ms", "cached:-1ms", "cached:1.5ms",
          "cached:1 ms", "cached:ms", "cached:1s", "fresh:1ms", "blind", "cached:99999999999ms"}) {
        EXPECT_FALSE(SimSettings::ParseView(bad).has_value()) << '"' << bad << '"';
    }
}

} // namespace
} // namespace tests
