// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/MessageBoxClicker.h"
#include "tests/ui/PelmoraFixture.h"
#include "tests/ui/PostedInput.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tests {
namespace {

using PelmoraGate = PelmoraFixture;

TEST_F(PelmoraGate, Timer1TickShowsTheGatesReading)
{
    EXPECT_EQ(label1->text(), "Hz");
    // Bounds the wait at ten seconds, so a reading that never arrives fails the test instead of
    // hanging it.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(std::chrono::seconds(10));
    while (label1->text() == "Hz" && deadline.isActive()) {
        // WaitForMoreEvents blocks until an event arrives instead of spinning; the deadline's own
        // timeout is such an event, so the loop always wakes to check it.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(label1->text(), " 250 Hz"); // 1000 samples, toggling every second
    EXPECT_EQ(port.CountOf("REALTIME -1"), 1);
}

TEST_F(PelmoraGate, ComPortChoiceInsideAGateTakesEffectOnTheNextSample)
{
    // COM2 holds its line low; COM1 toggles from sample 101 on, and its first
    // high sample rises from COM2's last low one.
    port.levelAt = [this](int n) {
        // Before the click, the last configuration names COM2 and the line reads 0. After the
        // reopen on COM1, odd samples read 1. So samples 101, 103, …, 999 each rise from a low,
        // which gives 450 rises.
        return static_cast<binding::LineSample>(port.lastConfig.rfind("COM1", 0) == 0 ? n % 2 : 0);
    };
    // The click is posted during sample 100's pass; `next` holds what the port saw up to sample
    // 101.
    const Calls next = ActInsideAGate([this] { PostedInput::Click(*option1); });

    EXPECT_EQ(next, (Calls{"OPENCOM COM1,9600,N,8,1 -> 1", "TXD 0", "RTS 0", "DTR 1"}));
    EXPECT_TRUE(option1->isChecked());
    EXPECT_FALSE(option2->isChecked());
    EXPECT_EQ(label1->text(), " 450 Hz");
}

TEST_F(PelmoraGate, ClickOnTheChosenOptionInsideAGateChoosesItAgainAtOnce)
{
    int clicks = 0;
    // Tying the connection to a local context object ends it when the test returns.
    QObject context;
    QObject::connect(option2, &QRadioButton::clicked, &context, [&clicks] { ++clicks; });
    const Calls next = ActInsideAGate([this] { PostedInput::Click(*option2); });

    EXPECT_EQ(clicks, 1) << "the click was handled";
    // Clicking the already chosen option still reopens COM2 at once.
    EXPECT_EQ(next, (Calls{"OPENCOM COM2,9600,N,8,1 -> 1", "TXD 0", "RTS 0", "DTR 1"}));
    EXPECT_TRUE(option2->isChecked());
}

TEST_F(PelmoraGate, EndButtonInsideAGateReleasesAndEndsAtOnce)
{
    int endsByNextSample = -1;
    const Calls next = ActInsideAGate([this, &endsByNextSample] {
        PostedInput::Click(*command1);
        // Wraps the fixture's handler, captured by value because atSample is reassigned here, so
        // it still collects the calls at sample 101 and also records `ends` at that moment.
        port.atSample = [this, &endsByNextSample, inner = port.atSample](int n) {
            inner(n);
            if (n == kPostAt + 1) {
                endsByNextSample = ends;
            }
        };
    });

    EXPECT_EQ(next, kRelease);
    // `ends` is already 1 at the next sample, so the end callback ran inside the same gate.
    EXPECT_EQ(endsByNextSample, 1);
    EXPECT_EQ(port.CountOf("CLOSECOM"), 1) << "no unload, no second release";
}

TEST_F(PelmoraGate, MarkCom1ChosenRunsSelectPortBeforeItReturns)
{
    // COM1's scripted open results are 0 then 1: the first pass shows one box, the second none.
    port.openResults["COM1,9600,N,8,1"] = {0, 1};
    MessageBoxClicker user;
    for (const char* state : {"COM2 chosen", "COM1 already chosen"}) {
        SCOPED_TRACE(state);
        const std::size_t mark = port.calls.size();
        const std::size_t boxes = user.seen.size();
        // Each pass must leave four port calls starting with the COM1 open before the call
        // returns.
        window.MarkCom1Chosen();
        EXPECT_TRUE(option1->isChecked());
        EXPECT_EQ(CallsSince(port, mark).size(), 4U);
        EXPECT_EQ(CallsSince(port, mark).front().rfind("OPENCOM COM1,9600,N,8,1", 0), 0U);
        EXPECT_EQ(user.seen.size() - boxes, std::string(state) == "COM2 chosen" ? 1U : 0U);
    }
    EXPECT_EQ(user.Texts(), std::vector<QString>{"COM1 OBSAZEN"});
}

TEST_F(PelmoraGate, TicksWhileAMessageBoxHoldsTheGateStartNoSecondGate)
{
    port.openResults["COM1,9600,N,8,1"] = {0};
    int ticks = 0;
    QObject context;
    QObject::connect(timer1, &QTimer::timeout, &context, [&ticks] { ++ticks; });
    // The user reads the message for longer than Timer1's interval.
    MessageBoxClicker user(std::chrono::milliseconds(1700));
    int ticksWhileHeld = 0;
    user.onShown = [&](const QMessageBox& box) {
        // Snapshots the tick count at the moment the box closes.
        QObject::connect(&box, &QMessageBox::finished, &context, [&] { ticksWhileHeld = ticks; });
    };

    const Calls next = ActInsideAGate([this] { PostedInput::Click(*option1); });

    EXPECT_EQ(user.Texts(), std::vector<QString>{"COM1 OBSAZEN"});
    EXPECT_GE(ticksWhileHeld, 1) << "Timer1 fell due while the gate was held up";
    // Despite those ticks, only one gate ever began, and none began inside another.
    EXPECT_EQ(port.CountOf("REALTIME -1"), 1);
    EXPECT_TRUE(GatesNeverNest(port.calls));
    EXPECT_EQ(next.front(), "OPENCOM COM1,9600,N,8,1 -> 0");
}

} // namespace
} // namespace tests
