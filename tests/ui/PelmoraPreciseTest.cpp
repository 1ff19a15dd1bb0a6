// SPDX-License-Identifier: GPL-3.0-or-later
// The reading's precise value in the window: shown in place of the whole
// count only where the user chose it in the reading's menu and the reading
// has one, remembered between runs; given with its ± in the tooltip and to a
// screen reader either way; copied as it is shown.
#include "tests/ui/OwnConfig.h"
#include "tests/ui/PelmoraFixture.h"
#include "tests/ui/PostedInput.h"
#include "ui/history/ReadingHistory.h"
#include "ui/history/ReadingMenu.h"
#include "ui/history/UserSettings.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace tests {
namespace {

using readings::PreciseFrequency;
using readings::Reading;
using readings::ReadingMethod;

Reading Counted(std::int32_t hz, std::optional<PreciseFrequency> precise = std::nullopt)
{
    Reading reading{hz, ReadingMethod::Counted, {}};
    reading.precise = precise;
    return reading;
}

ui::history::ReadingMenu& MenuOf(const ui::window::Pelmora& window)
{
    return window.findChild<ui::history::ReadingHistory*>()->Menu();
}

QAction* PreciseItem(const ui::window::Pelmora& window)
{
    return MenuOf(window).Menu().findChild<QAction*>("ShowPrecise");
}

QString AccessibleText(QObject* object, QAccessible::Text text)
{
    return QAccessible::queryAccessibleInterface(object)->text(text);
}

/// A window of its own configuration folder, so that no choice of another
/// test is found in it, nor left behind by it.
class PreciseFixture : private OwnConfig, public PelmoraFixture {
protected:
    QString Copied()
    {
        const QString sentinel = QStringLiteral("nothing copied");
        QGuiApplication::clipboard()->setText(sentinel);
        MenuOf(window).CopyReading();
        const QString copied = QGuiApplication::clipboard()->text();
        return copied == sentinel ? QString() : copied;
    }
    QString ConfigFolder() const { return Folder(); }
};

struct ShownCase {
    const char* name;
    Reading reading;
    bool choice;
    const char* label;
    const char* accessibleName;
    /// The value with its ± in the tooltip and the description; "" for none.
    const char* within;
};

std::ostream& operator<<(std::ostream& out, const ShownCase& c)
{
    return out << c.name;
}

class PelmoraPreciseShown : public PreciseFixture, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(PelmoraPreciseShown, TheLabelTheScreenReaderTheToolTipAndTheCopy)
{
    const ShownCase& c = GetParam();
    timer1->stop();
    ASSERT_NE(PreciseItem(window), nullptr);
    EXPECT_FALSE(PreciseItem(window)->isChecked()) << "the choice is off until the user makes it";
    MenuOf(window).ShowPrecise(c.choice);
    window.ShowReading(c.reading);

    EXPECT_EQ(label1->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(Copied(), QString::fromUtf8(c.label).trimmed()) << "the copy is not what is shown";
    EXPECT_EQ(AccessibleText(label1, QAccessible::Name), QString::fromUtf8(c.accessibleName));
    const QString tip = label1->toolTip();
    const QString description = AccessibleText(label1, QAccessible::Description);
    const QString within = QString::fromUtf8(c.within);
    if (within.isEmpty()) {
        EXPECT_FALSE(tip.contains(QString::fromUtf8("±"))) << tip.toStdString();
    } else {
        const QString sentence = QString::fromUtf8("Z časů náběžných hran: %1.").arg(within);
        EXPECT_TRUE(tip.contains(sentence)) << tip.toStdString();
        EXPECT_TRUE(description.contains(sentence)) << description.toStdString();
    }
    EXPECT_TRUE(description.endsWith(tip)) << description.toStdString();
}

const PreciseFrequency k50003{50.003, 0.002};

INSTANTIATE_TEST_SUITE_P(
    Readings, PelmoraPreciseShown,
    ::testing::Values(
        // Off: the window is as it always was; only the tooltip tells more.
        ShownCase{"OffShowsTheCount", Counted(50, k50003), false, " 50 Hz", "50 Hz", "50,003 ± 0,002 Hz"},
        ShownCase{"OnShowsThePreciseValueWithTheDecimalsItsUncertaintyWarrants", Counted(50, k50003), true,
                  " 50,003 Hz", "50,003 Hz", "50,003 ± 0,002 Hz"},
        ShownCase{"OnRoundsTheUncertaintyUp", Counted(440, PreciseFrequency{440.25, 0.00035}), true,
                  " 440,2500 Hz", "440,2500 Hz", "440,2500 ± 0,0004 Hz"},
        ShownCase{"OnBelowOneHertz", Counted(0, PreciseFrequency{0.5, 0.001}), true, " 0,500 Hz", "0,500 Hz",
                  "0,500 ± 0,001 Hz"},
        ShownCase{"OnGroupsTheThousandsOnlyInTheTip",
                  Counted(1'000'000, PreciseFrequency{1'000'000.5, 0.001}), true, " 1000000,500 Hz",
                  "1000000,500 Hz", "1\u00a0000\u00a0000,500 ± 0,001 Hz"},
        // Too few rises timed: the count, whichever the choice.
        ShownCase{"OnWithoutAPreciseValueShowsTheCount", Counted(3), true, " 3 Hz", "3 Hz", ""},
        ShownCase{"OnMarkedShowsTheCountAndSaysSo",
                  Reading{440, ReadingMethod::Counted, {true, "Měření bylo přerušeno."}}, true, " 440 Hz",
                  "440 Hz, údaj může být nižší", ""},
        ShownCase{"OnWithoutAPort", Reading{0, ReadingMethod::NoPort, {true, "Není otevřen žádný port."}},
                  true, " 0 Hz", "0 Hz, údaj může být nižší", ""}),
    [](const ::testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.name); });

using PelmoraPreciseChoice = PreciseFixture;

TEST_F(PelmoraPreciseChoice, TheMenuItemRedrawsTheReadingShownAtOnceBothWays)
{
    timer1->stop();
    QAction* item = PreciseItem(window);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(MenuOf(window).Menu().actions().contains(item)) << "not in the reading's menu";

    item->trigger(); // before any reading: nothing to redraw
    EXPECT_EQ(label1->text(), "Hz");
    EXPECT_EQ(Copied(), QString()) << "\"Hz\" is no reading";
    item->trigger();

    window.ShowReading(Counted(50, k50003));
    ASSERT_EQ(label1->text(), " 50 Hz");
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(label1->text(), QString::fromUtf8(" 50,003 Hz"));
    EXPECT_EQ(AccessibleText(label1, QAccessible::Name), QString::fromUtf8("50,003 Hz"));
    EXPECT_EQ(Copied(), QString::fromUtf8("50,003 Hz"));
    item->trigger();
    EXPECT_EQ(label1->text(), " 50 Hz");
    EXPECT_EQ(AccessibleText(label1, QAccessible::Name), QString::fromUtf8("50 Hz"));
    EXPECT_EQ(Copied(), QString::fromUtf8("50 Hz"));
}

// A gate whose port was switched mixed two signals: the window draws its
// count, but no value timed across both, whatever the choice; the next
// gate's, on one port, has its value again.
TEST_F(PelmoraPreciseChoice, AGateWhosePortWasSwitchedShowsNoPreciseValue)
{
    timer1->stop();
    PreciseItem(window)->trigger();
    ASSERT_TRUE(PreciseItem(window)->isChecked());
    ActInsideAGate([this] { PostedInput::Click(*option1); });
    window.ShowReading(Counted(50, k50003)); // as that gate hands its reading over
    EXPECT_EQ(label1->text(), " 50 Hz");
    EXPECT_FALSE(label1->toolTip().contains(QString::fromUtf8("±"))) << label1->toolTip().toStdString();

    ActInsideAGate([] {});
    window.ShowReading(Counted(50, k50003));
    EXPECT_EQ(label1->text(), QString::fromUtf8(" 50,003 Hz"));
}

TEST_F(PelmoraPreciseChoice, IsRememberedBetweenRunsInTheUsersConfigurationFolder)
{
    const QString file = ConfigFolder() + QStringLiteral("/plostera/plostera.conf");
    EXPECT_EQ(ui::history::UserSettings::File(), file);
    PreciseItem(window)->trigger();
    ASSERT_TRUE(QFileInfo::exists(file)) << "the choice is not written where it is looked for";

    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen);
        // The next run: a new window on the same folder.
        ScriptedPort nextPort;
        ui::window::Pelmora next{nextPort, [] {}};
        QAction* item = PreciseItem(next);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isChecked(), chosen);
        next.ShowReading(Counted(50, k50003));
        EXPECT_EQ(next.findChild<QLabel*>("Label1")->text(),
                  chosen ? QString::fromUtf8(" 50,003 Hz") : QStringLiteral(" 50 Hz"));
        // The user turns it back off in this run: the one after finds it off.
        if (chosen) {
            item->trigger();
        }
    }
}

} // namespace
} // namespace tests
