// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"

#include <ostream>
#include <string>
#include <vector>

namespace tests {

/// One way start-up can go: what OPENCOM gives for each port and what the
/// user then sees. Start-up tries COM2; when it fails, COM1 is opened once as
/// the fallback and once more by the choice of COM1 in the window, whose
/// result only decides that choice's own message.
struct StartupCase {
    const char* name;
    binding::PortOpenResult com2;
    /// COM1's results: the fallback, then the choice of COM1.
    std::vector<binding::PortOpenResult> com1;
    std::vector<std::string> messages;
    /// What goes beneath each message when the library says why a port did
    /// not open ("COMn refused"): every port's reason under the message
    /// that closes start-up.
    std::vector<std::string> reasons;
    bool com1Chosen;
    /// How often the outputs are set to their working levels.
    int workingLevelsSet;
};

inline const std::vector<StartupCase> kStartupCases = {
    {"Com2Opens", 1, {}, {}, {}, false, 1},
    {"Com1OpensTwice", 0, {1, 1}, {}, {}, true, 2},
    {"Com1BusyOnTheChoice", 0, {1, 0}, {"COM1 OBSAZEN"}, {"COM2 refused\n\nCOM1 refused"}, true, 2},
    {"Com1OpensOnlyOnTheChoice", 0, {0, 1}, {"COM NENALEZEN"}, {"COM2 refused\n\nCOM1 refused"}, true, 2},
    {"NeitherOpens",
     0,
     {0, 0},
     {"COM1 OBSAZEN", "COM NENALEZEN"},
     {"", "COM2 refused\n\nCOM1 refused"},
     true,
     2},
};

/// Names a parameterised suite's tests after their cases.
struct StartupCaseName {
    template <class ParamInfo> std::string operator()(const ParamInfo& info) const { return info.param.name; }
};

/// How a failing test shows its case.
inline void PrintTo(const StartupCase& startup, std::ostream* out)
{
    *out << startup.name;
}

} // namespace tests
