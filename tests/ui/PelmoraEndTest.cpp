// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/PelmoraFixture.h"
#include "tests/ui/PostedInput.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>

// These tests end the application's main loop, as the program ends, and Qt
// keeps a loop that has quit from running again until the next exec(): they
// live in a program of their own.

namespace tests {
namespace {

struct CloseRow {
    const char* name;
    bool insideAGate;
};

void PrintTo(const CloseRow& row, std::ostream* out)
{
    *out << row.name;
}

class PelmoraClose : public PelmoraFixture, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(PelmoraClose, ReleasesOnceAndTheProgramEndsWithItsWindow)
{
    Calls next;
    if (GetParam().insideAGate) {
        QTimer::singleShot(1, Qt::PreciseTimer, &window,
                           [&] { next = ActInsideAGate([this] { PostedInput::Close(window); }); });
    } else {
        QTimer::singleShot(1, Qt::PreciseTimer, &window, [this] { PostedInput::Close(window); });
    }
    QTimer::singleShot(std::chrono::seconds(10), [] { QCoreApplication::exit(99); });

    EXPECT_EQ(QApplication::exec(), 0) << "the main loop ends with the window";

    EXPECT_EQ(port.CountOf("CLOSECOM"), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(timer1->isActive());
    EXPECT_EQ(ends, 0);
    const auto release = std::search(port.calls.begin(), port.calls.end(), kRelease.begin(), kRelease.end());
    ASSERT_NE(release, port.calls.end());
    const Calls after(release + static_cast<std::ptrdiff_t>(kRelease.size()), port.calls.end());
    if (GetParam().insideAGate) {
        EXPECT_EQ(next, kRelease) << "released on the very next pass";
        // The gate runs out its second on the released port; nothing follows.
        ASSERT_EQ(after.size(), 1U);
        EXPECT_EQ(after.front().rfind("REALTIME 0", 0), 0U);
    } else {
        EXPECT_EQ(after, Calls{});
    }
    EXPECT_TRUE(GatesNeverNest(port.calls));
}

INSTANTIATE_TEST_SUITE_P(Pelmora, PelmoraClose,
                         ::testing::Values(CloseRow{"InsideAGate", true}, CloseRow{"BetweenGates", false}),
                         [](const ::testing::TestParamInfo<CloseRow>& row) { return row.param.name; });

} // namespace
} // namespace tests
