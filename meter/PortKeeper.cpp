// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/PortKeeper.h"

#include "meter/OutsideText.h"

#include "language/UserLanguage.h"
#include "meter/FrequencyGate.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace meter {
namespace {

// OPENCOM takes C text; the configuration constants are views of literals,
// so they end in a NUL that the call can rely on.
static_assert(PortKeeper::kCom1Config.data()[PortKeeper::kCom1Config.size()] == '\0');
static_assert(PortKeeper::kCom2Config.data()[PortKeeper::kCom2Config.size()] == '\0');

constexpr binding::PortOpenResult kNotOpened = 0;

const char* ConfigOf(readings::ComPort which)
{
    return which == readings::ComPort::COM1 ? PortKeeper::kCom1Config.data() : PortKeeper::kCom2Config.data();
}

/// Each port's reason a paragraph of its own; the same words once.
std::string DistinctReasonParagraphs(const std::vector<std::string>& reasons)
{
    std::string text;
    std::vector<std::string> said;
    for (const std::string& reason : reasons) {
        if (reason.empty() || std::find(said.begin(), said.end(), reason) != said.end()) {
            continue;
        }
        text += (text.empty() ? "" : "\n\n") + reason;
        said.push_back(reason);
    }
    return text;
}

} // namespace

std::string PortKeeper::BusyMessage(readings::ComPort which)
{
    const std::string name(readings::NameOf(which));
    return language::InUserLanguage(name + " OBSAZEN", name + " BUSY");
}

std::string PortKeeper::NoPortMessage()
{
    return language::InUserLanguage("COM NENALEZEN", "NO COM PORT FOUND");
}

std::string PortKeeper::BlindMessage(readings::ComPort which)
{
    const std::string name(readings::NameOf(which));
    return language::InUserLanguage(name + " NEVIDÍ CTS", name + " CANNOT SEE CTS");
}

PortKeeper::PortKeeper(binding::PortLibrary& port, ShowMessage showMessage, MarkCom1Chosen markCom1Chosen)
    : port_(port), showMessage_(std::move(showMessage)), markCom1Chosen_(std::move(markCom1Chosen))
{
}

void PortKeeper::OpenAtStartup()
{
    struct StartingUp {
        bool& flag;
        explicit StartingUp(bool& startingUp) : flag(startingUp) { flag = true; }
        ~StartingUp() { flag = false; }
    };
    std::optional<StartingUp> startingUp(std::in_place, startingUp_);
    startupReasons_.clear();
    // The window marks the second port of the order chosen: its option is COM1.
    static_assert(kStartOrder[1] == readings::ComPort::COM1);
    binding::PortOpenResult opened = port_.OPENCOM(ConfigOf(kStartOrder[0]));
    if (opened == kNotOpened) {
        startupReasons_.push_back(Reason());
        opened = port_.OPENCOM(ConfigOf(kStartOrder[1]));
        if (opened == kNotOpened) {
            startupReasons_.push_back(Reason());
        }
        // The window's choice of COM1 opens COM1 once more through SelectPort,
        // which reports a busy COM1 itself; that second result is not ours to
        // judge. Its message closes start-up unless "COM NENALEZEN" follows.
        choiceClosesStartup_ = opened != kNotOpened;
        markCom1Chosen_();
    }
    startingUp.reset();
    if (opened == kNotOpened) {
        showMessage_(NoPortMessage(), DistinctReasonParagraphs(startupReasons_));
    } else if (startupReasons_.empty()) {
        // COM1's choice has reported on COM1 already.
        ReportBlindness(kStartOrder[0]);
    }
    SetWorkingLevels();
}

PortKeeper::Selection PortKeeper::SelectPort(readings::ComPort which)
{
    Selection selection = Selection::Opened;
    // No CLOSECOM first: the library takes a new OPENCOM over whatever is open.
    if (port_.OPENCOM(ConfigOf(which)) == kNotOpened) {
        showMessage_(BusyMessage(which), ReasonsOfChoice(Reason()));
        selection = Selection::Busy;
    } else if (ReportBlindness(which)) {
        selection = Selection::Blind;
    }
    SetWorkingLevels();
    return selection;
}

bool PortKeeper::ReportBlindness(readings::ComPort which)
{
    binding::CtsView view{};
    if (port_.CTSVIEW(&view) != 1 || view.sight != PORT_SIGHT_NONE) {
        return false;
    }
    showMessage_(BlindMessage(which), FrequencyGate::BlindNote(view));
    return true;
}

std::string PortKeeper::Reason()
{
    // The library's words, bounded and with its control characters escaped.
    const char* reason = port_.OPENERROR();
    return reason != nullptr ? OutsideText::Of(reason, OutsideText::Lines::Kept) : "";
}

std::string PortKeeper::ReasonsOfChoice(std::string reason) const
{
    if (!startingUp_) {
        return reason;
    }
    // At start-up every port's reason goes beneath the message that closes
    // it, the choice's own among them.
    if (!choiceClosesStartup_) {
        return {};
    }
    std::vector<std::string> reasons = startupReasons_;
    reasons.push_back(std::move(reason));
    return DistinctReasonParagraphs(reasons);
}

void PortKeeper::SetWorkingLevels()
{
    port_.TXD(0);
    port_.RTS(0);
    port_.DTR(1);
}

void PortKeeper::Release()
{
    port_.DTR(0);
    port_.RTS(0);
    port_.TXD(0);
    port_.CLOSECOM();
}

} // namespace meter
