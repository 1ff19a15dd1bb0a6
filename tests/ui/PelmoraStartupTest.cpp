// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/StartupCases.h"
#include "tests/ui/MessageBoxClicker.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/window/Pelmora.h"

#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tests {
namespace {

class PelmoraStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(PelmoraStartup, MessagesInOrderBeforeTheWindowShowsAndTheChoiceIsSet)
{
    const StartupCase& startup = GetParam();
    ScriptedPort port;
    // With reasons given, each box's informative text can be checked against the case's reasons
    // below.
    port.givesReasons = true;
    port.openResults["COM2,9600,N,8,1"] = {startup.com2};
    // COM2 gets one scripted result; COM1 gets the case's whole list.
    port.openResults["COM1,9600,N,8,1"] = {startup.com1.begin(), startup.com1.end()};
    ui::window::Pelmora window(port, [] {});
    auto* option1 = window.findChild<QRadioButton*>("Option1");
    auto* option2 = window.findChild<QRadioButton*>("Option2");
    auto* timer1 = window.findChild<QTimer*>("Timer1");

    MessageBoxClicker user;
    std::vector<bool> windowVisible;
    std::vector<bool> timerRunning;
    // Each box records, as it is shown, whether the window was already visible and the timer
    // running, and must be parented to the window.
    user.onShown = [&](const QMessageBox& box) {
        windowVisible.push_back(window.isVisible());
        timerRunning.push_back(timer1->isActive());
        EXPECT_EQ(box.parentWidget(), &window);
    };

    // Every start-up box appears, and is answered by the clicker, inside this call.
    window.Load();

    std::vector<QString> expected;
    for (const std::string& message : startup.messages) {
        expected.push_back(QString::fromStdString(message));
    }
    EXPECT_EQ(user.Texts(), expected);
    std::vector<std::string> reasons;
    for (const MessageBoxClicker::Seen& box : user.seen) {
        reasons.push_back(box.informative.toStdString());
        EXPECT_EQ(box.title, "PLOSTERA");
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.buttonCount, 1);
        EXPECT_TRUE(box.modal);
    }
    EXPECT_EQ(reasons, startup.reasons);
    // One false per message: no box came after the window showed or the timer started.
    EXPECT_EQ(windowVisible, std::vector<bool>(startup.messages.size(), false));
    EXPECT_EQ(timerRunning, std::vector<bool>(startup.messages.size(), false));
    // Load ends before show(): this is the state the window first shows with.
    EXPECT_EQ(option1->isChecked(), startup.com1Chosen);
    EXPECT_EQ(option2->isChecked(), !startup.com1Chosen);
    // The timer runs once Load returns, although it ran during none of the boxes.
    EXPECT_TRUE(timer1->isActive());
    // The working levels are set as many times as the case expects, zero when no port opened.
    EXPECT_EQ(port.CountOf("DTR 1"), startup.workingLevelsSet);
}

INSTANTIATE_TEST_SUITE_P(Pelmora, PelmoraStartup, ::testing::ValuesIn(kStartupCases), StartupCaseName{});

} // namespace
} // namespace tests
