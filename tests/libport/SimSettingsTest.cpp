// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimSettings.h"

#include <gtest/gtest.h>

namespace tests {
namespace {

using libport::sim::SimSettings;

TEST(SimSettings, LineValues)
{
    for (const char* good : {"high", "HIGH", "low", "Low", "50", "1000", "0.5", "12.25", "1000000", "007"})
        EXPECT_TRUE(SimSettings::parseLine(good).has_value()) << good;
    for (const char* bad : {"", "fast", "0", "0.0", "-5", "+5", "1e3", "50Hz", " 50", "nan", "inf", "1.2.3",
                            ".", "1000000.5", "highs"})
        EXPECT_FALSE(SimSettings::parseLine(bad).has_value()) << '"' << bad << '"';
    EXPECT_EQ(SimSettings::parseLine("high")->sample(), 1);
    EXPECT_EQ(SimSettings::parseLine("low")->sample(), 0);
}

TEST(SimSettings, PortLists)
{
    EXPECT_EQ(SimSettings::parsePortList(""), std::set<unsigned>{});
    EXPECT_EQ(SimSettings::parsePortList("COM2"), std::set<unsigned>{2});
    EXPECT_EQ(SimSettings::parsePortList("COM1,com2"), (std::set<unsigned>{1, 2}));
    for (const char* bad : {"COM0", "COM1,", ",COM1", "COM1,,COM2", "COM1;COM2", "LPT1", "COM1 ", "1"})
        EXPECT_FALSE(SimSettings::parsePortList(bad).has_value()) << '"' << bad << '"';
}

} // namespace
} // namespace tests
