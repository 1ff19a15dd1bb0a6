// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/CountScript.h"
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

// A gate on a port that counts waits on the event loop: the close request is
// handled there at once, and the gate waits out its second without a call.
TEST(PelmoraCountingClose, ReleasesOnceInsideTheWaitAndTheProgramEndsWithItsWindow)
{
    CountingPort port;
    port.line.hz = 440;
    port.callNs = 500'000'000; // counts at 0, 500 and 1000 ms, one real wait between
    int ends = 0;
    ui::window::Pelmora window(port, [&ends] { ++ends; });
    window.Load();
    window.show();
    int counts = 0;
    std::size_t mark = 0;
    Calls byNextCount;
    port.count = [&](binding::CtsCount& reading) {
        reading = port.line.CountAt(port.nowNs);
        port.nowNs += port.callNs;
        if (port.calls.back() == "TIMEINIT" || counts > 0) {
            if (++counts == 1) {
                mark = port.calls.size();
                PostedInput::Close(window);
            } else if (counts == 2) {
                byNextCount = Calls(port.calls.begin() + static_cast<std::ptrdiff_t>(mark), port.calls.end());
            }
        }
        return binding::kPortCounts;
    };
    QTimer::singleShot(1, Qt::PreciseTimer, &window, [&window] { window.Timer1Timer(); });
    QTimer::singleShot(std::chrono::seconds(10), [] { QCoreApplication::exit(99); });

    EXPECT_EQ(QApplication::exec(), 0) << "the main loop ends with the window";

    EXPECT_EQ(byNextCount, kRelease) << "released inside the wait";
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "CLOSECOM"), 1);
    EXPECT_EQ(port.calls.back(), "CLOSECOM") << "nothing after the release";
    EXPECT_GE(counts, 3) << "the gate ran out its second";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ends, 0);
}

} // namespace
} // namespace tests
