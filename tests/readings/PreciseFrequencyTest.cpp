// SPDX-License-Identifier: GPL-3.0-or-later
// A precise frequency is written with the digits its uncertainty warrants,
// never claims less uncertainty than it has, and reads back as written.
#include "readings/PreciseFrequency.h"

#include <gtest/gtest.h>

namespace tests {
namespace {

using readings::PreciseFrequency;

struct Written {
    double hz;
    double uncertaintyHz;
    const char* value;
    const char* uncertainty;
};

TEST(PreciseFrequency, WritesTheDigitsItsUncertaintyWarrants)
{
    const Written cases[] = {
        {50.0031234, 0.0023, "50.003", "0.003"}, // rounded up, never down
        {50.0031234, 0.001, "50.003", "0.001"},  // a whole thousandth is one
        {0.49998, 0.0004, "0.5000", "0.0004"},   // a slow signal's value rounds up to its place
        {1000000.5, 0.001, "1000000.500", "0.001"},
        {50.31, 0.06, "50.31", "0.06"},
        {123.4, 3.0, "123", "3"},                      // coarser than a hertz: no decimals
        {99999.7, 40.0, "100000", "40"},               // never fewer than none
        {440.25, 0.0, "440.250000000", "0.000000000"}, // exact: the clock's nanosecond
    };
    for (const Written& c : cases) {
        const PreciseFrequency precise{c.hz, c.uncertaintyHz};
        EXPECT_EQ(precise.ValueText(), c.value) << c.hz << " ± " << c.uncertaintyHz;
        EXPECT_EQ(precise.UncertaintyText(), c.uncertainty) << c.hz << " ± " << c.uncertaintyHz;
    }
}

TEST(PreciseFrequency, TheWindowsTextTakesTheLocalesDecimalPoint)
{
    const PreciseFrequency precise{50.0031, 0.002};
    EXPECT_EQ(precise.Text(), " 50.003 Hz");
    EXPECT_EQ(precise.Text(","), " 50,003 Hz");
    EXPECT_EQ((PreciseFrequency{123.4, 3.0}.Text(",")), " 123 Hz") << "no point without decimals";
}

TEST(PreciseFrequency, ReadsBackWhatItWroteAndNothingElse)
{
    const PreciseFrequency written{50.0031234, 0.0023};
    const auto read = PreciseFrequency::Parsed(written.ValueText(), written.UncertaintyText());
    ASSERT_TRUE(read.has_value());
    EXPECT_DOUBLE_EQ(read->hz, 50.003);
    EXPECT_DOUBLE_EQ(read->uncertaintyHz, 0.003);
    EXPECT_EQ(read->ValueText(), written.ValueText()) << "read back, it is written the same";

    const std::pair<const char*, const char*> refused[] = {
        {"", "0.1"},    {"50.0", ""},   {"abc", "0.1"}, {"50.0", "-0.1"},    {"0", "0.1"},
        {"-50", "0.1"}, {"nan", "0.1"}, {"inf", "0.1"}, {"50,003", "0.001"}, {"50.0 ", "0.1"},
    };
    for (const auto& [value, uncertainty] : refused) {
        EXPECT_FALSE(PreciseFrequency::Parsed(value, uncertainty).has_value())
            << value << " ± " << uncertainty;
    }
}

} // namespace
} // namespace tests
