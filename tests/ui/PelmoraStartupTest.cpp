#include "tests/ui/MessageBoxClicker.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/Pelmora.h"

#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <deque>
#include <string>
#include <vector>

namespace tests {
namespace {

constexpr port::PortOpenResult kOpens = 1;
constexpr port::PortOpenResult kFails = 0;

struct StartupRow {
    const char* name;
    port::PortOpenResult com2;
    std::deque<port::PortOpenResult> com1; // step 2.1, then the nested SelectPort
    std::vector<QString> messages;
    bool com1Chosen;
};

void PrintTo(const StartupRow& row, std::ostream* out)
{
    *out << row.name;
}

class PelmoraStartup : public ::testing::TestWithParam<StartupRow> {};

TEST_P(PelmoraStartup, MessagesInOrderBeforeTheWindowShowsAndTheChoiceIsSet)
{
    const StartupRow& row = GetParam();
    ScriptedPort port;
    port.openResults["COM2,9600,N,8,1"] = {row.com2};
    port.openResults["COM1,9600,N,8,1"] = row.com1;
    ui::Pelmora window(port, [] {});
    auto* option1 = window.findChild<QRadioButton*>("Option1");
    auto* option2 = window.findChild<QRadioButton*>("Option2");
    auto* timer1 = window.findChild<QTimer*>("Timer1");

    MessageBoxClicker user;
    std::vector<bool> windowVisible;
    std::vector<bool> timerRunning;
    user.onShown = [&](const QMessageBox& box) {
        windowVisible.push_back(window.isVisible());
        timerRunning.push_back(timer1->isActive());
        EXPECT_EQ(box.parentWidget(), &window);
    };

    window.Load();

    EXPECT_EQ(user.Texts(), row.messages);
    for (const MessageBoxClicker::Seen& box : user.seen) {
        EXPECT_EQ(box.title, "PLOSTERA");
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.buttonCount, 1);
        EXPECT_TRUE(box.modal);
    }
    EXPECT_EQ(windowVisible, std::vector<bool>(row.messages.size(), false));
    EXPECT_EQ(timerRunning, std::vector<bool>(row.messages.size(), false));
    // Load ends before show(): this is the state the window first shows with.
    EXPECT_EQ(option1->isChecked(), row.com1Chosen);
    EXPECT_EQ(option2->isChecked(), !row.com1Chosen);
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(port.CountOf("DTR 1"), row.com1Chosen ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pelmora, PelmoraStartup,
    ::testing::Values(StartupRow{"Com2Opens", kOpens, {}, {}, false},
                      StartupRow{"Com1OpensTwice", kFails, {kOpens, kOpens}, {}, true},
                      StartupRow{"Com1BusyOnReopen", kFails, {kOpens, kFails}, {"COM1 OBSAZEN"}, true},
                      StartupRow{"Com1OpensOnlyOnReopen", kFails, {kFails, kOpens}, {"COM NENALEZEN"}, true},
                      StartupRow{
                          "NeitherOpens", kFails, {kFails, kFails}, {"COM1 OBSAZEN", "COM NENALEZEN"}, true}),
    [](const ::testing::TestParamInfo<StartupRow>& row) { return row.param.name; });

} // namespace
} // namespace tests
