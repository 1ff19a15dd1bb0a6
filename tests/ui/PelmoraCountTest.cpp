// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a port that counts, and with no port open: the gate waits on
// the window's event loop, which handles the user's input at once, and the
// reading says how it was taken.
#include "tests/support/CountScript.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/PostedInput.h"
#include "ui/window/Pelmora.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tests {
namespace {

using Calls = std::vector<std::string>;

// The text colour the tests expect when a reading is marked as possibly wrong; an unmarked reading
// keeps the colour the label had before the gate.
const QColor kWarningRed(160, 0, 0);
// Nanoseconds in a millisecond, because the port's clock (nowNs, callNs) counts in nanoseconds:
// 500 * kMs is 500'000'000 ns.
constexpr std::int64_t kMs = 1'000'000;

// Reads the WindowText role of the label's own palette, so a colour the window sets on the label
// shows here.
QColor TextColour(const QLabel& label)
{
    return label.palette().color(QPalette::WindowText);
}

CountedLine Wave(double hz, std::uint32_t opening)
{
    CountedLine line;
    line.hz = hz;
    line.opening = opening;
    return line;
}

/// A port whose every CTSCOUNT takes half a second of its clock: a gate
/// reads the count at 0, 500 and 1000 ms, with one real wait between the
/// first two. COM2 and COM1 have lines of their own; a hook runs at each count.
class CountingWindow : public ::testing::Test {
protected:
    CountingPort port;
    CountedLine com1 = Wave(50, 1);
    CountedLine com2 = Wave(440, 2);
    /// Runs at the n-th count of a gate (1: its start, after TIMEINIT).
    std::function<void(int n)> atCount = [](int) {};
    int ends = 0;
    // Members are built in declaration order, so the port exists before the window takes it, and
    // the findChild lookups below run only once the window has built its controls.
    ui::window::Pelmora window{port, [this] { ++ends; }};
    QLabel* label1 = window.findChild<QLabel*>("Label1");
    QPushButton* command1 = window.findChild<QPushButton*>("Command1");
    QRadioButton* option1 = window.findChild<QRadioButton*>("Option1");
    int countsInGate = 0;

    void SetUp() override
    {
        port.callNs = 500 * kMs;
        // Each count picks its line from the last port configuration (COM1, else COM2), so
        // changing com1 or com2 between gates takes effect on the next count. It then advances the
        // clock by callNs, giving counts at 0, 500 and 1000 ms.
        port.count = [this](binding::CtsCount& reading) {
            port.line = port.lastConfig.starts_with("COM1") ? com1 : com2;
            reading = port.line.CountAt(port.nowNs);
            port.nowNs += port.callNs;
            // The hook fires only from the count right after TIMEINIT onward, so counts outside a
            // gate never reach atCount.
            if (port.calls.back() == "TIMEINIT" || countsInGate > 0) {
                atCount(++countsInGate);
            }
            // The line's own answer is returned, so a NoPort line reports kNoPortOpen for every
            // count.
            return port.line.answer;
        };
        window.Load();
        window.show();
    }

    void RunGate()
    {
        // Restarts the numbering at 1 for each gate. Without it, a second gate's counts would call
        // atCount before its TIMEINIT, with numbers carried over from the first gate.
        countsInGate = 0;
        GateRunner::FromTimer([this] { window.Timer1Timer(); });
    }
};

struct TipRow {
    const char* name;
    CountedLine line;
    QString text;
    bool red;
    std::vector<const char*> words;
};

// Lets gtest print a row by its name rather than as raw bytes.
void PrintTo(const TipRow& row, std::ostream* out)
{
    *out << row.name;
}

CountedLine Merging()
{
    CountedLine line = Wave(1000, 2);
    // The merge starts at 300 ms, inside the first half-second of the gate.
    line.mergedFromNs = 300 * kMs;
    return line;
}

CountedLine NoPort()
{
    CountedLine line;
    line.answer = binding::kNoPortOpen;
    return line;
}

class PelmoraCountTip : public CountingWindow, public ::testing::WithParamInterface<TipRow> {};

TEST_P(PelmoraCountTip, SaysHowTheReadingWasTakenAndWhyItMayBeWrong)
{
    const TipRow& row = GetParam();
    const QColor normal = TextColour(*label1);
    // COM2 is set before the gate, because the port hook reads com2 for any configuration not
    // starting with COM1.
    com2 = row.line;

    RunGate();

    EXPECT_EQ(label1->text(), row.text);
    EXPECT_EQ(TextColour(*label1), row.red ? kWarningRed : normal);
    for (const char* words : row.words) {
        EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8(words))) << label1->toolTip().toStdString();
    }
    EXPECT_TRUE(label1->accessibleDescription().startsWith(QString::fromUtf8("Kmitočet")));
    EXPECT_TRUE(label1->accessibleDescription().endsWith(label1->toolTip()));
    EXPECT_EQ(port.ctsCalls, 0);
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "REALTIME -1"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pelmora, PelmoraCountTip,
    ::testing::Values(TipRow{"Counted", Wave(440, 2), " 440 Hz", false, {"počítáním", "sám port"}},
                      TipRow{"Merged", Merging(), " 1000 Hz", true, {"počítáním", "slil", "nižší"}},
                      TipRow{"NoPort", NoPort(), " 0 Hz", true, {"Není otevřen žádný port"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CountingWindow, NoPortReadingTellsItselfFromASteadyLine)
{
    com2 = NoPort();
    RunGate();
    const QString noPort = label1->toolTip();
    // A steady 0 Hz line gives the same text as NoPort, so only the tooltip and colour can tell
    // them apart.
    com2 = Wave(0, 2);
    RunGate();

    EXPECT_EQ(label1->text(), " 0 Hz");
    EXPECT_NE(label1->toolTip(), noPort);
    EXPECT_FALSE(label1->toolTip().contains(QString::fromUtf8("Není otevřen")));
    EXPECT_NE(TextColour(*label1), kWarningRed);
}

TEST_F(CountingWindow, PortChosenInsideTheWaitIsCountedFromTheNextCount)
{
    std::size_t mark = 0;
    Calls byNextCount;
    atCount = [&](int n) {
        // The click is posted at the gate's first count. By the second count, the event loop
        // inside the wait has handled it, and the slice taken then holds only what the click
        // caused.
        if (n == 1) {
            mark = port.calls.size();
            PostedInput::Click(*option1);
        } else if (n == 2) {
            byNextCount = Calls(port.calls.begin() + static_cast<std::ptrdiff_t>(mark), port.calls.end());
        }
    };

    RunGate();

    EXPECT_EQ(byNextCount, (Calls{"OPENCOM COM1,9600,N,8,1 -> 1", "TXD 0", "RTS 0", "DTR 1"}));
    EXPECT_TRUE(option1->isChecked());
    // COM2 was counted only at the start; COM1 from 500 to 1000 ms.
    EXPECT_EQ(label1->text(), " 50 Hz");
    EXPECT_EQ(TextColour(*label1), kWarningRed);
    EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8("přepnul"))) << label1->toolTip().toStdString();
    EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8("jen z 500 ms")));
}

TEST_F(CountingWindow, EndButtonInsideTheWaitReleasesAndEndsAtOnce)
{
    std::size_t mark = 0;
    Calls byNextCount;
    int endsByNextCount = -1;
    atCount = [&](int n) {
        if (n == 1) {
            mark = port.calls.size();
            PostedInput::Click(*command1);
        } else if (n == 2) {
            byNextCount = Calls(port.calls.begin() + static_cast<std::ptrdiff_t>(mark), port.calls.end());
            // The end callback must already have run by the second count, not after the gate.
            endsByNextCount = ends;
        }
    };

    RunGate();

    EXPECT_EQ(byNextCount, (Calls{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
    EXPECT_EQ(endsByNextCount, 1);
    // Counted over the whole run, this shows that the gate's end does not release the port a
    // second time.
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "CLOSECOM"), 1);
}

} // namespace
} // namespace tests
