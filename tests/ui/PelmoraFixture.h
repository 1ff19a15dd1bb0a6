// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/ui/GateRunner.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/window/Pelmora.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tests {

using Calls = std::vector<std::string>;

inline const Calls kRelease = {"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"};
inline constexpr int kPostAt = 100; // the sample inside whose pass the input arrives

inline Calls CallsSince(const ScriptedPort& port, std::size_t mark)
{
    return Calls(port.calls.begin() + static_cast<std::ptrdiff_t>(mark), port.calls.end());
}

/// True when no gate begins inside another.
inline bool GatesNeverNest(const Calls& calls)
{
    int open = 0;
    for (const std::string& call : calls) {
        if (call == "REALTIME -1" && ++open > 1) {
            return false;
        }
        if (call.rfind("REALTIME 0", 0) == 0) {
            --open;
        }
    }
    return true;
}

/// A loaded, shown window on a ScriptedPort, with its controls at hand.
class PelmoraFixture : public ::testing::Test {
protected:
    ScriptedPort port;
    int ends = 0;
    ui::window::Pelmora window{port, [this] { ++ends; }};
    QLabel* label1 = window.findChild<QLabel*>("Label1");
    QPushButton* command1 = window.findChild<QPushButton*>("Command1");
    QRadioButton* option1 = window.findChild<QRadioButton*>("Option1");
    QRadioButton* option2 = window.findChild<QRadioButton*>("Option2");
    QTimer* timer1 = window.findChild<QTimer*>("Timer1");

    void SetUp() override
    {
        window.Load();
        window.show();
    }

    /// Runs `act` in the pass of sample kPostAt and returns the calls the
    /// library saw from then until the next sample is taken.
    Calls ActInsideAGate(const std::function<void()>& act)
    {
        std::size_t mark = 0;
        Calls seenByNextSample;
        port.atSample = [&](int n) {
            if (n == kPostAt) {
                mark = port.calls.size();
                act();
            } else if (n == kPostAt + 1) {
                seenByNextSample = CallsSince(port, mark);
            }
        };
        GateRunner::FromTimer([this] { window.Timer1Timer(); });
        port.atSample = [](int) {};
        return seenByNextSample;
    }
};

} // namespace tests
