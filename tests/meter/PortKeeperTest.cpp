// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/PortKeeper.h"
#include "tests/support/FakePort.h"
#include "tests/support/StartupCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

using meter::PortKeeper;
using readings::ComPort;
using Calls = std::vector<std::string>;
using Messages = std::vector<std::string>;

const std::string kCom1 = "COM1,9600,N,8,1";
const std::string kCom2 = "COM2,9600,N,8,1";
const Calls kWorkingLevels = {"TXD 0", "RTS 0", "DTR 1"};

// Stands in for the window: records the messages it is asked to show, with
// what goes beneath them, and, like the window's option button, runs
// SelectPort(COM1) in full when asked to mark COM1 as chosen.
struct Window {
    FakePort port;
    Messages messages;
    Messages reasons;
    std::optional<ComPort> chosen;
    PortKeeper keeper{port,
                      [this](std::string_view text, std::string_view beneath) {
                          messages.emplace_back(text);
                          reasons.emplace_back(beneath);
                      },
                      [this] {
                          chosen = ComPort::COM1;
                          keeper.SelectPort(ComPort::COM1);
                      }};
};

int CountWorkingLevels(const Calls& calls)
{
    int count = 0;
    for (auto at = calls.begin();
         (at = std::search(at, calls.end(), kWorkingLevels.begin(), kWorkingLevels.end())) != calls.end();
         ++at) {
        ++count;
    }
    return count;
}

Calls OpenCalls(const Calls& calls)
{
    Calls opens;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(opens),
                 [](const std::string& call) { return call.starts_with("OPENCOM "); });
    return opens;
}

class OpenAtStartupTable : public ::testing::TestWithParam<StartupCase> {};

TEST_P(OpenAtStartupTable, OpensMessagesChoiceAndLevels)
{
    const StartupCase& startup = GetParam();
    Window window;
    window.port.openResults[kCom2] = {startup.com2};
    window.port.openResults[kCom1] = {startup.com1.begin(), startup.com1.end()};

    window.keeper.OpenAtStartup();

    Calls expectedOpens = {"OPENCOM " + kCom2 + " -> " + std::to_string(startup.com2)};
    for (binding::PortOpenResult result : startup.com1) {
        expectedOpens.push_back("OPENCOM " + kCom1 + " -> " + std::to_string(result));
    }
    EXPECT_EQ(OpenCalls(window.port.calls), expectedOpens);
    EXPECT_EQ(window.messages, startup.messages);
    // A library without OPENERROR has nothing to say beneath them.
    EXPECT_EQ(window.reasons, Messages(startup.messages.size()));
    // The window starts on COM2.
    EXPECT_EQ(window.chosen.value_or(ComPort::COM2), startup.com1Chosen ? ComPort::COM1 : ComPort::COM2);
    EXPECT_EQ(CountWorkingLevels(window.port.calls), startup.workingLevelsSet);
    // Start-up ends with the outputs at their working levels and never closes a port.
    const Calls& calls = window.port.calls;
    ASSERT_GE(calls.size(), kWorkingLevels.size());
    EXPECT_TRUE(std::equal(kWorkingLevels.rbegin(), kWorkingLevels.rend(), calls.rbegin()));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CLOSECOM"), 0);
}

INSTANTIATE_TEST_SUITE_P(PortKeeper, OpenAtStartupTable, ::testing::ValuesIn(kStartupCases),
                         StartupCaseName{});

class StartupReasons : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupReasons, EveryPortsReasonGoesBeneathTheMessageThatClosesStartup)
{
    const StartupCase& startup = GetParam();
    Window window;
    window.port.givesReasons = true;
    window.port.openResults[kCom2] = {startup.com2};
    window.port.openResults[kCom1] = {startup.com1.begin(), startup.com1.end()};

    window.keeper.OpenAtStartup();

    EXPECT_EQ(window.messages, startup.messages);
    EXPECT_EQ(window.reasons, startup.reasons);
    // After start-up a choice's message has its own reason beneath it.
    window.port.openResults[kCom2] = {0};
    window.keeper.SelectPort(ComPort::COM2);
    EXPECT_EQ(window.reasons.back(), "COM2 refused");
}

INSTANTIATE_TEST_SUITE_P(PortKeeper, StartupReasons, ::testing::ValuesIn(kStartupCases), StartupCaseName{});

struct BusyRow {
    ComPort port;
    std::string config;
    std::string message;
};

class SelectPortBusy : public ::testing::TestWithParam<BusyRow> {};

TEST_P(SelectPortBusy, ReportsThePortAndSetsTheLevelsAnyway)
{
    const BusyRow& row = GetParam();
    Window window;
    window.port.openResults[row.config] = {0};

    window.keeper.SelectPort(row.port);

    EXPECT_EQ(window.messages, Messages{row.message});
    EXPECT_EQ(window.reasons, Messages{""}) << "the library has no OPENERROR";
    EXPECT_EQ(window.port.calls, (Calls{"OPENCOM " + row.config + " -> 0", "TXD 0", "RTS 0", "DTR 1"}));
}

INSTANTIATE_TEST_SUITE_P(PortKeeper, SelectPortBusy,
                         ::testing::Values(BusyRow{ComPort::COM1, kCom1, "COM1 OBSAZEN"},
                                           BusyRow{ComPort::COM2, kCom2, "COM2 OBSAZEN"}));

TEST(PortKeeper, SwitchingPortsNeverClosesTheOneOpenBefore)
{
    Window window;
    window.keeper.SelectPort(ComPort::COM1);
    window.keeper.SelectPort(ComPort::COM2);

    EXPECT_EQ(window.port.calls, (Calls{"OPENCOM " + kCom1 + " -> 1", "TXD 0", "RTS 0", "DTR 1",
                                        "OPENCOM " + kCom2 + " -> 1", "TXD 0", "RTS 0", "DTR 1"}));
    EXPECT_TRUE(window.messages.empty());
}

/// A library whose port `blind` cannot see CTS ("COM2" or "COM1"), and
/// sees the other one; `tells` false: it cannot say.
void ViewOfPorts(FakePort& port, const std::string& blind, bool tells = true)
{
    port.view = [&port, blind, tells](binding::CtsView& view) {
        if (!tells) {
            return binding::ViewAnswer{0};
        }
        const bool isBlind = port.lastConfig.starts_with(blind + ",");
        view.sight = isBlind ? PORT_SIGHT_NONE : PORT_SIGHT_FRESH;
        std::snprintf(view.driver, sizeof view.driver, "%s", isBlind ? "cdc_acm" : "serial8250");
        return binding::ViewAnswer{1};
    };
}

// A port whose driver cannot see CTS opens, but the box that reports the
// opening says that nothing can be measured on it, and why.
TEST(PortKeeper, PortThatCannotSeeCtsIsReportedWhenItOpens)
{
    Window startup;
    ViewOfPorts(startup.port, "COM2");
    startup.keeper.OpenAtStartup();
    ASSERT_EQ(startup.messages, Messages{"COM2 NEVIDÍ CTS"});
    EXPECT_NE(startup.reasons[0].find("cdc_acm"), std::string::npos) << startup.reasons[0];
    EXPECT_NE(startup.reasons[0].find("nevidí vstup CTS"), std::string::npos) << startup.reasons[0];

    // At start-up COM2 busy, COM1 blind: COM1's choice says it once.
    Window fallback;
    fallback.port.openResults[kCom2] = {0};
    ViewOfPorts(fallback.port, "COM1");
    fallback.keeper.OpenAtStartup();
    EXPECT_EQ(fallback.messages, Messages{"COM1 NEVIDÍ CTS"});

    Window switching;
    ViewOfPorts(switching.port, "COM1");
    switching.keeper.SelectPort(ComPort::COM2);
    EXPECT_TRUE(switching.messages.empty());
    switching.keeper.SelectPort(ComPort::COM1);
    EXPECT_EQ(switching.messages, Messages{"COM1 NEVIDÍ CTS"});
    // The levels are set all the same: the port is open.
    EXPECT_EQ(CountWorkingLevels(switching.port.calls), 2);

    Window cannotTell;
    ViewOfPorts(cannotTell.port, "COM2", false);
    cannotTell.keeper.OpenAtStartup();
    EXPECT_TRUE(cannotTell.messages.empty());
}

// What the library says of the port chosen, and what the choice comes to:
// the callers (the logger, the loopback check) act on the outcome alone.
struct SelectionRow {
    const char* name;
    binding::PortOpenResult opened;
    /// The view CTSVIEW gives of the opened port; nullopt: it cannot say.
    std::optional<decltype(binding::CtsView::sight)> sight;
    PortKeeper::Selection selection;
    Messages messages;
};

class SelectPortOutcome : public ::testing::TestWithParam<SelectionRow> {};

TEST_P(SelectPortOutcome, ReturnsWhatTheChoiceCameTo)
{
    const SelectionRow& row = GetParam();
    Window window;
    window.port.openResults[kCom1] = {row.opened};
    window.port.view = [&row](binding::CtsView& view) {
        if (!row.sight) {
            return binding::ViewAnswer{0};
        }
        view.sight = *row.sight;
        return binding::ViewAnswer{1};
    };

    EXPECT_EQ(window.keeper.SelectPort(ComPort::COM1), row.selection);
    EXPECT_EQ(window.messages, row.messages);
    // Whatever it came to, the outputs are at their working levels.
    EXPECT_EQ(CountWorkingLevels(window.port.calls), 1);
}

INSTANTIATE_TEST_SUITE_P(
    PortKeeper, SelectPortOutcome,
    ::testing::Values(
        SelectionRow{"Sees", 1, PORT_SIGHT_FRESH, PortKeeper::Selection::Opened, {}},
        SelectionRow{"CannotSay", 1, std::nullopt, PortKeeper::Selection::Opened, {}},
        SelectionRow{"Busy", 0, PORT_SIGHT_FRESH, PortKeeper::Selection::Busy, {"COM1 OBSAZEN"}},
        SelectionRow{"Blind", 1, PORT_SIGHT_NONE, PortKeeper::Selection::Blind, {"COM1 NEVIDÍ CTS"}}),
    [](const ::testing::TestParamInfo<SelectionRow>& row) { return std::string(row.param.name); });

TEST(PortKeeper, ReleaseMakesFourCallsInOrderWithNothingOpened)
{
    Window window;

    window.keeper.Release();

    EXPECT_EQ(window.port.calls, (Calls{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
    EXPECT_TRUE(window.messages.empty());
}

} // namespace
} // namespace tests
