// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/common/PortConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tests {
namespace {

using libport::common::Parity;
using libport::common::PortConfig;

// The accepted edges of each field: ports 1 and 255, five to eight data bits, one or two stop
// bits, and lower-case "com" and parity letters.
TEST(PortConfig, ParsesEveryField)
{
    struct Case {
        const char* text;
        PortConfig expected;
    };
    for (const Case& c : {
             // The expected values are listed as port number, baud, parity, data bits and stop
             // bits.
             Case{"COM1,9600,N,8,1", {1, 9600, Parity::None, 8, 1}},
             Case{"COM2,4800,E,7,2", {2, 4800, Parity::Even, 7, 2}},
             Case{"com12,115200,o,5,1", {12, 115200, Parity::Odd, 5, 1}},
             Case{"COM255,50,N,6,2", {255, 50, Parity::None, 6, 2}},
             Case{"COM3,4000000,E,8,1", {3, 4000000, Parity::Even, 8, 1}},
         }) {
        auto parsed = PortConfig::Parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(PortConfig, RejectsAnythingElse)
{
    // Refused: any whitespace, signs and leading zeros, ports 0 and 256, a baud such as 9601 even
    // though 50 and 4000000 pass, parities M and S, stop bits 0, 1.5 and 3, and ';' as separator.
    for (const char* text : {
             "",
             ",,,,",
             "COM1",
             "COM1,9600,N,8",
             "COM1,9600,N,8,1,",
             "COM1,9600,N,8,1,1",
             " COM1,9600,N,8,1",
             "COM1 ,9600,N,8,1",
             "COM1,9600,N,8,1 ",
             "COM,9600,N,8,1",
             "COM0,9600,N,8,1",
             "COM01,9600,N,8,1",
             "COM256,9600,N,8,1",
             "COM-1,9600,N,8,1",
             "COM+1,9600,N,8,1",
             "COM1,,N,8,1",
             "COM1,0,N,8,1",
             "COM1,9601,N,8,1",
             "COM1,+9600,N,8,1",
             "COM1,9600.0,N,8,1",
             "COM1,99999999999,N,8,1",
             "COM1,9600,,8,1",
             "COM1,9600,NN,8,1",
             "COM1,9600,M,8,1",
             "COM1,9600,S,8,1",
             "COM1,9600,N,4,1",
             "COM1,9600,N,9,1",
             "COM1,9600,N,8,0",
             "COM1,9600,N,8,1.5",
             "COM1,9600,N,8,3",
             "LPT1,9600,N,8,1",
             "COM1;9600;N;8;1",
             "COM4294967297,9600,N,8,1",
         }) {
        // 4294967297 is 2^32 + 1, so a port number wrapped to 32 bits would read as 1; it must be
        // refused, not accepted.
        EXPECT_FALSE(PortConfig::Parse(text).has_value()) << '"' << text << '"';
    }
    // The length 16 takes in a trailing NUL, so the text must end exactly after the fifth field
    // and may not be cut short at a NUL.
    EXPECT_FALSE(PortConfig::Parse(std::string_view("COM1,9600,N,8,1\0", 16)).has_value());
}

TEST(PortConfig, NamesThePort)
{
    // The name comes out upper case whatever the case of the parsed text.
    EXPECT_EQ(PortConfig::Parse("com7,9600,N,8,1")->PortName(), "COM7");
}

} // namespace
} // namespace tests
