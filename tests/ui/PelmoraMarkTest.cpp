// SPDX-License-Identifier: GPL-3.0-or-later
// A reading whose gate was interrupted for long enough to hide counts is
// drawn in a warning red with a note; the next good one looks normal again.
#include "meter/FrequencyGate.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/PelmoraFixture.h"

#include <QColor>
#include <QPalette>

#include <gtest/gtest.h>

namespace tests {
namespace {

/// A signal the gate follows well: three samples a phase, a rise every sixth.
class PelmoraMark : public PelmoraFixture {
protected:
    void SetUp() override
    {
        PelmoraFixture::SetUp();
        port.levelAt = [](int n) { return static_cast<binding::LineSample>(n / 3 % 2); };
    }
};

const QColor kWarningRed(160, 0, 0);
const QString kSampled = QString::fromUtf8("Změřeno vzorkováním: program signál opakovaně četl.");

QColor TextColour(const QLabel& label)
{
    return label.palette().color(QPalette::WindowText);
}

/// The clock jumps by `awayMs` at sample `at`: the thread was away that long.
void ClockJumps(ScriptedPort& port, int at, int awayMs)
{
    port.clock = [&port, at, awayMs] {
        const int n = port.sample();
        return static_cast<binding::ElapsedMs>(n < at ? n : n + awayMs);
    };
}

TEST_F(PelmoraMark, InterruptedReadingIsRedWithANoteAndTheNextGoodOneNormal)
{
    const QColor normal = TextColour(*label1);
    ASSERT_NE(normal, kWarningRed);

    ClockJumps(port, 500, 50);
    GateRunner::FromTimer([this] { window.Timer1Timer(); });

    // Samples 1 to 949: rises at 3, 9, ..., 945; the text is the reading as ever.
    EXPECT_EQ(label1->text(), QString::fromStdString(readings::Reading::TextOf(158)));
    EXPECT_EQ(TextColour(*label1), kWarningRed);
    EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8("přerušeno celkem na 50 ms")))
        << label1->toolTip().toStdString();
    EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8("může být nižší")));
    EXPECT_TRUE(label1->toolTip().startsWith(kSampled));
    // The description still says what the reading is, then the note.
    EXPECT_TRUE(label1->accessibleDescription().contains(QString::fromUtf8("Kmitočet")));
    EXPECT_TRUE(label1->accessibleDescription().endsWith(label1->toolTip()));

    // A second interrupted gate keeps the mark (and must not take the red
    // for the label's own colour).
    GateRunner::FromTimer([this] { window.Timer1Timer(); });
    EXPECT_EQ(TextColour(*label1), kWarningRed);

    ClockJumps(port, 1001, 0);
    GateRunner::FromTimer([this] { window.Timer1Timer(); });

    EXPECT_EQ(label1->text(), " 167 Hz");
    EXPECT_EQ(TextColour(*label1), normal);
    EXPECT_EQ(label1->toolTip(), kSampled) << "how it was taken, and nothing of the mark";
    EXPECT_FALSE(label1->accessibleDescription().contains(QString::fromUtf8("může být nižší")));
}

TEST_F(PelmoraMark, SteadyLineIsMarkedOnlyWhenTheGateWasMostlyAway)
{
    port.levelAt = [](int) { return binding::LineSample{0}; };
    const QColor normal = TextColour(*label1);
    // Away a fifth of the second: a signal slow enough to show no rise in
    // the rest could not have hidden a phase in it.
    ClockJumps(port, 100, 200);
    GateRunner::FromTimer([this] { window.Timer1Timer(); });

    EXPECT_EQ(label1->text(), " 0 Hz");
    EXPECT_EQ(TextColour(*label1), normal);
    EXPECT_EQ(label1->toolTip(), kSampled);

    // Away 950 ms: " 0 Hz" says nothing of the line.
    ClockJumps(port, 20, 950);
    GateRunner::FromTimer([this] { window.Timer1Timer(); });

    EXPECT_EQ(label1->text(), " 0 Hz");
    EXPECT_EQ(TextColour(*label1), kWarningRed);
    EXPECT_TRUE(label1->toolTip().contains(QString::fromUtf8("přerušeno celkem na 950 ms")))
        << label1->toolTip().toStdString();
}

} // namespace
} // namespace tests
