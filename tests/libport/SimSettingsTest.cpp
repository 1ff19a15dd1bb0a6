// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimSettings.h"

#include <gtest/gtest.h>

namespace tests {
namespace {

using libport::sim::SimSettings;

TEST(SimSettings, LineValues)
{
    for (const char* good : {"high", "HIGH", "low", "Low", "50", "1000", "0.5", "12.25", "1000000", "007"}) {
        EXPECT_TRUE(SimSettings::ParseLine(good).has_value()) << good;
    }
    for (const char* bad : {"", "fast", "0", "0.0", "-5", "+5", "1e3", "50Hz", " 50", "nan", "inf", "1.2.3",
                            ".", "1000000.5", "highs"}) {
        EXPECT_FALSE(SimSettings::ParseLine(bad).has_value()) << '"' << bad << '"';
    }
    EXPECT_EQ(SimSettings::ParseLine("high")->Sample(), 1);
    EXPECT_EQ(SimSettings::ParseLine("low")->Sample(), 0);
}

TEST(SimSettings, PortLists)
{
    EXPECT_EQ(SimSettings::ParsePortList(""), std::set<unsigned>{});
    EXPECT_EQ(SimSettings::ParsePortList("COM2"), std::set<unsigned>{2});
    EXPECT_EQ(SimSettings::ParsePortList("COM1,com2"), (std::set<unsigned>{1, 2}));
    for (const char* bad : {"COM0", "COM1,", ",COM1", "COM1,,COM2", "COM1;COM2", "LPT1", "COM1 ", "1"}) {
        EXPECT_FALSE(SimSettings::ParsePortList(bad).has_value()) << '"' << bad << '"';
    }
}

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
