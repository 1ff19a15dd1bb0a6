// SPDX-License-Identifier: GPL-3.0-or-later
// However the program ends (the window's close, the end button, or an end
// from outside asking the window to release), the port is released once.
#include "tests/ui/PelmoraFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tests {
namespace {

struct EndingRow {
    const char* name;
    std::function<void(ui::window::Pelmora&)> first;
    std::function<void(ui::window::Pelmora&)> then;
};

void PrintTo(const EndingRow& row, std::ostream* out)
{
    *out << row.name;
}

// The three ways a program can end; each row pairs two of them, so every ending is also tried
// after another has already released the port.
const auto kClose = [](ui::window::Pelmora& window) { window.close(); };
const auto kRelease = [](ui::window::Pelmora& window) { window.ReleasePort(); };
const auto kEndButton = [](ui::window::Pelmora& window) { window.Command1Click(); };

class PelmoraReleaseOnce : public PelmoraFixture, public ::testing::WithParamInterface<EndingRow> {};

// A second ending after the first must not release again: both endings together record exactly one
// CLOSECOM and one DTR 0.
TEST_P(PelmoraReleaseOnce, SecondEndingReleasesNothingAndNoGateStarts)
{
    GetParam().first(window);
    GetParam().then(window);
    // A timer tick after both endings would start a gate if the window still thought its port
    // open; no REALTIME -1 call proves none started.
    window.Timer1Timer();

    EXPECT_EQ(port.CountOf("CLOSECOM"), 1);
    EXPECT_EQ(port.CountOf("DTR 0"), 1);
    EXPECT_EQ(port.CountOf("REALTIME -1"), 0) << "a gate started on the released port";
}

INSTANTIATE_TEST_SUITE_P(Pelmora, PelmoraReleaseOnce,
                         ::testing::Values(EndingRow{"CloseThenOutside", kClose, kRelease},
                                           EndingRow{"OutsideThenOutside", kRelease, kRelease},
                                           EndingRow{"CloseThenEndButton", kClose, kEndButton},
                                           EndingRow{"OutsideThenClose", kRelease, kClose}),
                         [](const ::testing::TestParamInfo<EndingRow>& row) { return row.param.name; });

using PelmoraEnding = PelmoraFixture;

// The end button still ends the program, with ends counted once, after a release from outside, but
// leaves CLOSECOM at its single call.
TEST_F(PelmoraEnding, EndButtonAfterAReleaseStillEndsTheProgram)
{
    window.ReleasePort();
    window.Command1Click();

    EXPECT_EQ(ends, 1);
    EXPECT_EQ(port.CountOf("CLOSECOM"), 1);
}

} // namespace
} // namespace tests
