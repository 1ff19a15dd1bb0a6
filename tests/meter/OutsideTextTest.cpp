// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from outside the program as it echoes them: no control character
// reaches the terminal, and no echo is longer than its bound.
#include "meter/OutsideText.h"
#include "meter/PortKeeper.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <string>

namespace tests {
namespace {

using meter::OutsideText;

// C0 controls, DEL and the two-byte UTF-8 C1 character U+009B are escaped. Printable non-ASCII
// UTF-8 passes unchanged. Escaped mode writes a newline as \n while Kept keeps it, and a carriage
// return is \x0d in both modes.
TEST(OutsideText, ControlCharactersAreShownEscaped)
{
    struct Case {
        std::string given;
        OutsideText::Lines lines;
        std::string shown;
    };
    for (const Case& c : {
             Case{"COM2 refused", OutsideText::Lines::Escaped, "COM2 refused"},
             Case{"\x1b]0;owned\x07\x1b[2J", OutsideText::Lines::Escaped, "\\x1b]0;owned\\x07\\x1b[2J"},
             Case{"one\ntwo\r", OutsideText::Lines::Escaped, "one\\ntwo\\x0d"},
             Case{"one\ntwo\r", OutsideText::Lines::Kept, "one\ntwo\\x0d"},
             Case{std::string("a\0b", 3), OutsideText::Lines::Escaped, "a\\x00b"},
             Case{"tab\tdel\x7f", OutsideText::Lines::Escaped, "tab\\x09del\\x7f"},
             Case{"csi \xc2\x9b"
                  "2J",
                  OutsideText::Lines::Escaped, "csi \\u009b2J"},
             Case{"zařízení „/dev/ttyUSB0“ ２", OutsideText::Lines::Escaped, "zařízení „/dev/ttyUSB0“ ２"},
         }) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(OutsideText::Of(c.given, c.lines), c.shown);
    }
}

TEST(OutsideText, ALongTextKeepsBothEndsWithinItsBound)
{
    // 131 KB of a variable, in two-byte characters: cut at a character's edge.
    const std::string given =
        "/start/" + std::string(131 * 1024 / 2, 'x') + std::string(1000, '\x1b') + "ž/end";
    // The cut keeps both ends around " … ". Each kept ESC byte grows to four bytes (\x1b), which
    // is why the bound is four times kMostBytes.
    const std::string shown = OutsideText::Of(given);
    EXPECT_LE(shown.size(), OutsideText::kMostBytes * 4 + 8) << "escapes may widen the bytes kept";
    EXPECT_TRUE(shown.starts_with("/start/xxx")) << shown.substr(0, 40);
    EXPECT_TRUE(shown.ends_with("\\x1bž/end")) << shown.substr(shown.size() - 40);
    EXPECT_NE(shown.find(" … "), std::string::npos);
    // Three thousand 'a' bytes with a bound of 100 give 105 bytes: 100 kept bytes plus " … ",
    // which is a space, the three-byte ellipsis and a space.
    EXPECT_EQ(OutsideText::Of(std::string(3000, 'a'), OutsideText::Lines::Escaped, 100).size(), 100u + 5u);
}

// A library's reason reaches the program's messages escaped and bounded.
TEST(OutsideText, ALibrarysReasonIsEscapedWhereThePortKeeperTakesIt)
{
    // OPENERROR is overridden to return whatever reason the test sets, so a port open's failure
    // text can be controlled.
    struct NoisyPort : FakePort {
        std::string reason;
        const char* OPENERROR() override { return reason.c_str(); }
    } fake;
    // The COM2 open is scripted to answer 0. The test then expects the keeper's report callback to
    // have captured the reason.
    fake.openResults["COM2,9600,N,8,1"] = {binding::PortOpenResult{0}};
    std::string told;
    meter::PortKeeper keeper(
        fake, [&told](std::string_view, std::string_view reasons) { told = reasons; }, [] {});
    fake.reason = "\x1b]0;retitled\x07\x1b[2J" + std::string(200'000, 'r');
    keeper.SelectPort(readings::ComPort::COM2);
    // No raw ESC reaches the message, the escaped start survives, and the 200000-byte tail is cut
    // to well under eight kMostBytes.
    EXPECT_EQ(told.find('\x1b'), std::string::npos);
    EXPECT_NE(told.find("\\x1b]0;retitled"), std::string::npos) << told.substr(0, 80);
    EXPECT_LT(told.size(), 8 * OutsideText::kMostBytes);
}

// Reasons keep their lines, each bounded, and the first kMostLines of them.
TEST(OutsideText, LinesKeptAreEachBoundedAndCountedOut)
{
    // The 5000-byte first line is cut but keeps its end ("xxx end"), and 100 short lines follow.
    // The expectations put kMostLines at 32 lines: the first one plus ttyUSB1 to ttyUSB31, then
    // "…".
    std::string reason = "first " + std::string(5000, 'x') + " end";
    for (int line = 1; line <= 100; ++line) {
        reason += "\n  /dev/ttyUSB" + std::to_string(line);
    }
    const std::string shown = OutsideText::Of(reason, OutsideText::Lines::Kept);
    EXPECT_TRUE(shown.starts_with("first xxx"));
    EXPECT_NE(shown.find("xxx end\n  /dev/ttyUSB1\n"), std::string::npos);
    EXPECT_NE(shown.find("/dev/ttyUSB31\n…"), std::string::npos) << shown.substr(shown.size() - 60);
    EXPECT_EQ(shown.find("/dev/ttyUSB32"), std::string::npos);
    EXPECT_LT(shown.size(), OutsideText::kMostLines * (OutsideText::kMostBytes + 8));
}

} // namespace
} // namespace tests
