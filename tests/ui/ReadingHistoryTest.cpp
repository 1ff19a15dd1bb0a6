// SPDX-License-Identifier: GPL-3.0-or-later
// What the window keeps of its readings: the reading's context menu and
// Ctrl+C from the keyboard, the mouse and a screen reader; the history
// window, fed between gates and never inside one; its statistics, their
// restart and the saved CSV.
#include "ui/history/ReadingHistory.h"
#include "readings/ReadingCsv.h"
#include "record/ReadingStore.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/PelmoraFixture.h"
#include "tests/ui/PostedInput.h"
#include "ui/history/HistoryPlot.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingMenu.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tests {
namespace {

using readings::ComPort;

// The clipboard holds this text at the start of every test, so a clipboard that still reads it
// after a keystroke or a menu action shows that nothing was copied.
const QString kSentinel = QStringLiteral("nothing copied yet");

/// A loaded window, shown and active, as the user finds it, with what it
/// keeps of the readings at hand.
class ReadingHistoryFixture : public PelmoraFixture {
protected:
    // Filled in when the fixture is constructed, which is after the base fixture and its window
    // exist, since a base class is always constructed before the members of the derived class.
    ui::history::ReadingHistory* history = window.findChild<ui::history::ReadingHistory*>();

    void SetUp() override
    {
        // A fatal failure here returns from SetUp before the base set-up runs, and googletest then
        // skips the test body, so no test dereferences a null history.
        ASSERT_NE(history, nullptr);
        PelmoraFixture::SetUp();
        timer1->stop(); // gates run when a test runs them
        // The window is made active, and the wait confirms it, so that QApplication::focusWidget()
        // is a control of this window when the first key click is sent.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QGuiApplication::clipboard()->setText(kSentinel);
    }

    void TearDown() override
    {
        // A context menu that a test left open would otherwise still be the active popup, and
        // OpenMenu in a later test could find it.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        window.hide();
    }

    // With timer1 stopped, a gate in these tests happens only where a test calls this or
    // ActInsideAGate, so each reading can be counted exactly.
    void RunGate()
    {
        GateRunner::FromTimer([this] { window.Timer1Timer(); });
    }

    // Null when no popup is open or when the popup is not a QMenu. Tests call it again after each
    // key rather than keep the pointer, because Return, Escape and the menu's actions close the
    // menu.
    QMenu* OpenMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    // Uses EXPECT rather than ASSERT because the helper returns a value. The combined check keeps
    // isVisible from being called on a null pointer, and callers may still get null back.
    ui::history::HistoryWindow* OpenHistoryNow()
    {
        history->OpenHistory();
        ui::history::HistoryWindow* shown = history->Window();
        EXPECT_NE(shown, nullptr);
        EXPECT_TRUE(shown != nullptr && shown->isVisible());
        return shown;
    }

    // Precondition: the history window exists, so call this only after OpenHistoryNow. A missing
    // label gives "<no NAME>", which fails the comparison with a readable message instead of
    // crashing.
    QString Statistic(const char* name) const
    {
        auto* value = history->Window()->findChild<QLabel*>(QString::fromLatin1(name));
        return value != nullptr ? value->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }
};

using ReadingMenuKeys = ReadingHistoryFixture;

// Before any gate, the label holds no number, so Ctrl+C must leave the sentinel. After one gate
// the label reads " 250 Hz" and the copy is "250 Hz" without the leading space.
TEST_F(ReadingMenuKeys, CtrlCCopiesTheReadingAsPlainTextOnceThereIsOne)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kSentinel) << "\"Hz\" is no reading";

    RunGate();
    ASSERT_EQ(label1->text(), " 250 Hz");
    // The copy shortcut is tried with each of two other controls holding focus. The clipboard is
    // reset each time, so every pass proves its own copy.
    for (QWidget* focus : std::vector<QWidget*>{option2, command1}) {
        QGuiApplication::clipboard()->setText(kSentinel);
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "250 Hz") << focus->objectName().toStdString();
    }
}

// One keyboard gesture that opens the reading's menu. `name` becomes the suffix of the test name
// through the generator at the instantiation.
struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class ReadingMenuKey : public ReadingHistoryFixture, public ::testing::WithParamInterface<MenuKey> {};

// Keyboard opening: after a gate, the gesture opens ReadingMenu with CopyReading already active,
// so a bare Return copies the reading and closes the menu.
TEST_P(ReadingMenuKey, OpensTheMenuBeneathTheReadingWithCopyChosenAndReturnCopies)
{
    RunGate();
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "no menu open";
    EXPECT_EQ(menu->objectName(), "ReadingMenu");
    // Keyboard opening puts the menu at the label's bottom-left corner in screen coordinates. For
    // example, a 20-pixel-high label sends the menu to the global position of the label's point
    // (0, 20).
    EXPECT_EQ(menu->pos(), label1->mapToGlobal(QPoint(0, label1->height())));
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->objectName(), "CopyReading");

    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(OpenMenu(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "250 Hz");
}

TEST_P(ReadingMenuKey, DownAndReturnOpenTheHistory)
{
    RunGate();
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
    ASSERT_NE(OpenMenu(), nullptr);
    // One Down moves the active item from CopyReading to the next action. Return on that item must
    // open the history window.
    QTest::keyClick(OpenMenu(), Qt::Key_Down);
    QTest::keyClick(OpenMenu(), Qt::Key_Return);
    ASSERT_NE(history->Window(), nullptr);
    EXPECT_TRUE(history->Window()->isVisible());
}

// Each test of ReadingMenuKey runs twice, once with the Menu key and once with Shift+F10, named
// "MenuKey" and "ShiftF10".
INSTANTIATE_TEST_SUITE_P(Keys, ReadingMenuKey,
                         ::testing::Values(MenuKey{"MenuKey", Qt::Key_Menu, Qt::NoModifier},
                                           MenuKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier}),
                         [](const ::testing::TestParamInfo<MenuKey>& row) {
                             return std::string(row.param.name);
                         });

using ReadingMenuMouse = ReadingHistoryFixture;

// Mouse opening: the menu's top-left corner is the click point itself. For example, a click 20
// pixels right of and 10 below the label's corner opens it there, unlike the keyboard, which uses
// the label's bottom-left corner.
TEST_F(ReadingMenuMouse, RightClickOnTheReadingOpensTheMenuWhereTheMouseIs)
{
    // Through the platform window, where a press of the right button becomes
    // a context menu request as it does on a desktop.
    const QPoint at(20, 10);
    // The point is first mapped from label coordinates into window coordinates, because the click
    // goes to the QWindow and not to the label widget.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, label1->mapTo(&window, at));
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "no menu open";
    EXPECT_EQ(menu->pos(), label1->mapToGlobal(at));
    // No gate has run yet, so the first action of the menu must be disabled.
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "nothing to copy before the first reading";
}

using ReadingMenuScreenReader = ReadingHistoryFixture;

// Linear search of the accessible children for an exact Name match, returning the first hit or
// null. Null children are skipped, and so is text that differs in any character, such as a missing
// ellipsis.
QAccessibleInterface* ItemNamed(QAccessibleInterface& menu, const QString& name)
{
    for (int i = 0; i < menu.childCount(); ++i) {
        QAccessibleInterface* item = menu.child(i);
        if (item != nullptr && item->text(QAccessible::Name) == name) {
            return item;
        }
    }
    return nullptr;
}

// Drives the menu only as an assistive technology would: through its role, its states, the names
// of its items, the accelerator text and the press action.
TEST_F(ReadingMenuScreenReader, ReadsTheMenuAndActsThroughIt)
{
    RunGate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(OpenMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    // Any one of the three states passes, since a popup may report active, focused or only
    // focusable.
    EXPECT_TRUE(menu->state().active || menu->state().focused || menu->state().focusable);

    QAccessibleInterface* copy = ItemNamed(*menu, QString::fromUtf8("Kopírovat údaj"));
    QAccessibleInterface* open = ItemNamed(*menu, QString::fromUtf8("Historie měření…"));
    ASSERT_NE(copy, nullptr) << "no item named Kopírovat údaj";
    ASSERT_NE(open, nullptr) << "no item named Historie měření…";
    EXPECT_EQ(copy->role(), QAccessible::MenuItem);
    // The accelerator text is compared with the platform's own text for the standard Copy
    // sequence, so the test does not depend on how the platform spells Ctrl+C.
    EXPECT_EQ(copy->text(QAccessible::Accelerator), QKeySequence(QKeySequence::Copy).toString());
    ASSERT_NE(copy->actionInterface(), nullptr);

    copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "250 Hz");

    // The menu is opened again and its history item is looked up in the new menu rather than
    // through the pointer taken from the first one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    open =
        ItemNamed(*QAccessible::queryAccessibleInterface(OpenMenu()), QString::fromUtf8("Historie měření…"));
    ASSERT_NE(open, nullptr);
    open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_NE(history->Window(), nullptr);
    EXPECT_TRUE(history->Window()->isVisible());
}

using ReadingMenuForm = ReadingHistoryFixture;

// Neither the menu, nor a copy, nor opening the history window may change the main window. Its
// pixels must match the grab taken after the gate, and its direct children must be exactly the
// four original controls.
TEST_F(ReadingMenuForm, LeavesTheWindowsPixelsAndControlsAsTheyWere)
{
    RunGate();
    const QImage before = window.grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu);
    ASSERT_NE(OpenMenu(), nullptr);
    QTest::keyClick(OpenMenu(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    OpenHistoryNow();
    EXPECT_EQ(window.grab().toImage(), before);

    QStringList controls;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Widgets that are windows of their own are left out, so a history window or menu parented
        // to the main window does not count as a control.
        if (!child->isWindow()) {
            controls << child->objectName();
        }
    }
    controls.sort();
    EXPECT_EQ(controls, (QStringList{"Command1", "Label1", "Option1", "Option2"}));
}

using HistoryBetweenGates = ReadingHistoryFixture;

// Opening the history takes effect within the same gate, whereas a restart asked for in that gate
// waits for its end. The two flags start at the opposite of the expected values, so the test also
// fails if the sample kPostAt+1 is never reached.
TEST_F(HistoryBetweenGates, TheHistoryOpensAtOnceInsideAGateWhileARestartWaitsForItsEnd)
{
    RunGate();
    OpenHistoryNow();
    ASSERT_EQ(Statistic("GoodCount"), "1");
    bool openAtNextSample = false;
    bool restartedAtNextSample = true;
    history->Window()->hide();
    port.atSample = [&](int n) {
        if (n == kPostAt) {
            history->OpenHistory();
            history->RestartStatistics();
        } else if (n == kPostAt + 1) {
            openAtNextSample = history->Window()->isVisible();
            restartedAtNextSample = history->Record().Restarted();
        }
    };
    RunGate();
    // Clears the callback, because it captures local flags by reference and the port outlives this
    // test body.
    port.atSample = [](int) {};

    EXPECT_TRUE(openAtNextSample) << "the history window waited for the gate's end";
    EXPECT_FALSE(restartedAtNextSample) << "the statistics restarted inside the gate";
    EXPECT_TRUE(history->Window()->isVisible());
    EXPECT_TRUE(history->Record().Restarted()) << "not restarted after the gate";
    // The restart came after the gate's reading was recorded.
    EXPECT_EQ(history->Record().Statistics().Count(), 0U);
    EXPECT_EQ(history->Record().Entries().size(), 2U);
}

// ActInsideAGate runs the second of three gates and clicks Option1 during it. That gate's entry
// already carries COM1, the port selected when the gate ended, not COM2, which was selected when
// the gate began.
TEST_F(HistoryBetweenGates, AReadingIsRecordedWithThePortChosenWhenItsGateEnded)
{
    RunGate();
    ActInsideAGate([this] { PostedInput::Click(*option1); });
    RunGate();
    const auto& entries = history->Record().Entries();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].port, ComPort::COM2);
    EXPECT_EQ(entries[1].port, ComPort::COM1) << "the gate in which COM1 was chosen";
    EXPECT_EQ(entries[2].port, ComPort::COM1);
    EXPECT_LE(entries[0].time, entries[1].time);
    EXPECT_EQ(entries[1].reading.hz, 250);
}

/// The clock jumps by `awayMs` at sample `at`: the gate's thread was away.
void ClockJumps(ScriptedPort& port, int at, int awayMs)
{
    // The clock reads the sample index as milliseconds and adds `awayMs` from sample `at` on. With
    // at=500 and awayMs=50, sample 499 reads 499 ms and sample 500 reads 550 ms. The lambda holds
    // `port` by reference, so the port must outlive it.
    port.clock = [&port, at, awayMs] {
        const int n = port.sample();
        return static_cast<binding::ElapsedMs>(n < at ? n : n + awayMs);
    };
}

using HistoryStatistics = ReadingHistoryFixture;

// Statistics update while the window is open. A marked reading raises MarkedCount and Kept but
// leaves the good count, minimum and mean alone. Restart zeroes the counts and keeps all three
// readings.
TEST_F(HistoryStatistics, FollowTheGatesLiveAndKeepAMarkedReadingApart)
{
    OpenHistoryNow();
    EXPECT_EQ(Statistic("GoodCount"), "0");
    // With no good reading, the mean shows a dash rather than a number.
    EXPECT_EQ(Statistic("Mean"), QString::fromUtf8("—"));

    RunGate();
    RunGate();
    EXPECT_EQ(Statistic("GoodCount"), "2");
    EXPECT_EQ(Statistic("Minimum"), "250 Hz");
    EXPECT_EQ(Statistic("Mean"), "250,00 Hz") << "Czech decimals";
    EXPECT_EQ(Statistic("Deviation"), "0,00 Hz");
    EXPECT_EQ(Statistic("MarkedCount"), "0");

    ClockJumps(port, 500, 50); // 238 rises, marked
    RunGate();
    EXPECT_EQ(label1->text(), " 238 Hz");
    EXPECT_EQ(Statistic("GoodCount"), "2");
    EXPECT_EQ(Statistic("Minimum"), "250 Hz") << "the marked reading moved the minimum";
    EXPECT_EQ(Statistic("Mean"), "250,00 Hz") << "the marked reading moved the mean";
    EXPECT_EQ(Statistic("MarkedCount"), "1");
    EXPECT_EQ(Statistic("Kept"), "3");

    // The restart here goes through the window's Restart button, between gates.
    QTest::mouseClick(history->Window()->findChild<QPushButton*>("Restart"), Qt::LeftButton);
    EXPECT_EQ(Statistic("GoodCount"), "0");
    EXPECT_EQ(Statistic("MarkedCount"), "0");
    EXPECT_EQ(Statistic("Kept"), "3") << "a restart keeps the readings";
}

// Where a gate timed its rises, the statistics sum the precise value and
// show the decimals it has; the count beside it sums nowhere.
TEST_F(HistoryStatistics, SumThePreciseValuesWithTheirDecimals)
{
    // Each reading carries a counted hz of 50 and a precise value. The statistics use the precise
    // values: mean (50.003 + 49.998 + 50.002) / 3 = 50.001. The deviations from the mean are
    // 0.002, −0.003 and 0.001, whose squares sum to 14e-6. Dividing by n−1 = 2 gives a deviation
    // of about 0.0026, shown as 0,003, whereas dividing by 3 would give 0,002.
    OpenHistoryNow();
    const auto at = std::chrono::system_clock::now();
    for (const double hz : {50.003, 49.998, 50.002}) {
        readings::Reading reading{50, readings::ReadingMethod::Counted, {}};
        reading.precise = readings::PreciseFrequency{hz, 0.002};
        history->Add(readings::RecordedReading{at, ComPort::COM2, reading});
    }
    EXPECT_EQ(Statistic("GoodCount"), "3");
    EXPECT_EQ(Statistic("Minimum"), "49,998 Hz");
    EXPECT_EQ(Statistic("Maximum"), "50,003 Hz");
    EXPECT_EQ(Statistic("Mean"), "50,001 Hz");
    EXPECT_EQ(Statistic("Deviation"), "0,003 Hz");

    // A gate that timed too few rises adds its count, and the decimals stay.
    history->Add(readings::RecordedReading{at, ComPort::COM2, {52, readings::ReadingMethod::Counted, {}}});
    // A reading with only a counted hz of 52 still counts, and it is shown with the three decimals
    // already in use.
    EXPECT_EQ(Statistic("GoodCount"), "4");
    EXPECT_EQ(Statistic("Maximum"), "52,000 Hz");
}

TEST_F(HistoryStatistics, EscapeClosesTheHistoryAndTheMainWindowGoesOn)
{
    // The history window is made active first, so that Escape reaches it and not the main window.
    ui::history::HistoryWindow* shown = OpenHistoryNow();
    QApplication::setActiveWindow(shown);
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(window.isVisible());
}

/// Accepts the save dialog of the history window with `path` once it shows.
void SaveThroughTheDialog(ui::history::ReadingHistory& history, const QString& path)
{
    // A fatal assertion here leaves only this helper, and the calling test goes on. The file check
    // that follows in each caller then fails.
    QTest::mouseClick(history.Window()->findChild<QPushButton*>("Save"), Qt::LeftButton);
    auto* dialog = history.Window()->findChild<QFileDialog*>("SaveCsvDialog");
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_TRUE(dialog->isVisible());
    // Window-modal blocks only the history window, so the main window keeps measuring while the
    // dialog is open.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << "the dialog would block the main window";
    // Because QDialog::accept is virtual, the cast below still runs the file dialog's own accept,
    // which reads the file name chosen here.
    dialog->selectFile(path);
    // The dialog's own accept (what its Save button runs) checks the name first.
    static_cast<QDialog*>(dialog)->accept();
}

using HistorySave = ReadingHistoryFixture;

// One good gate and one marked gate are saved. The file must equal ReadingCsv's CRLF document of
// the same record, with a header and rows whose empty note and precise columns stay as empty
// fields.
TEST_F(HistorySave, WritesTheRecordAsCsvWhereTheDialogSays)
{
    RunGate();
    ClockJumps(port, 500, 50);
    RunGate();
    OpenHistoryNow();
    QTemporaryDir folder;
    // The name holds a space, a comma and letters outside ASCII, so the path reaches the file
    // intact only if it is passed through unchanged.
    const QString path = folder.filePath(QStringLiteral("záznam, měření.csv"));
    SaveThroughTheDialog(*history, path);

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << path.toStdString();
    const std::string text = saved.readAll().toStdString();
    EXPECT_EQ(text, readings::ReadingCsv(readings::ReadingCsv::LineEnd::CrLf).Document(history->Record()));
    // rfind from position 0 returning 0 is a starts-with test, so the header must be the very
    // first line.
    EXPECT_EQ(text.rfind("time,port,hz,method,marked,note,frequency_hz,uncertainty_hz\r\n", 0), 0U) << text;
    EXPECT_NE(text.find(",COM2,250,sampled,0,,,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",COM2,238,sampled,1,\"V"), std::string::npos) << text;
}

// A folder that does not exist makes the write fail. The failure must appear in a message box
// named SaveFailed that mentions the path.
TEST_F(HistorySave, SaysSoWhenTheFileCannotBeWritten)
{
    RunGate();
    OpenHistoryNow();
    QTemporaryDir folder;
    SaveThroughTheDialog(*history, folder.filePath(QStringLiteral("no-such-folder/readings.csv")));
    auto* box = history->Window()->findChild<QMessageBox*>("SaveFailed");
    ASSERT_NE(box, nullptr) << "the failure went unsaid";
    EXPECT_TRUE(box->text().contains(QStringLiteral("no-such-folder"))) << box->text().toStdString();
    // The box is closed so that it does not stay open after the test.
    box->close();
}

// 400 readings 1.5 s apart cover about ten minutes, with hz = 1000 + n. Two zooms keep the middle
// quarter, n 150 to 250, so the file should hold about 100 rows from about 1150 to 1250 Hz. Saving
// again after Home must give all 400 rows.
TEST_F(HistorySave, AZoomedPlotSavesTheReadingsInView)
{
    const auto start = std::chrono::system_clock::now() - std::chrono::minutes(10);
    for (int n = 0; n < 400; ++n) {
        history->Add(readings::RecordedReading{start + std::chrono::milliseconds(1500) * n,
                                               ComPort::COM2,
                                               {1000 + n, readings::ReadingMethod::Counted, {}}});
    }
    OpenHistoryNow();
    ui::history::HistoryPlot& plot = history->Window()->Plot();
    plot.setFocus();
    QTest::keyClick(&plot, Qt::Key_Plus); // the middle half
    QTest::keyClick(&plot, Qt::Key_Plus); // the middle quarter
    ASSERT_TRUE(plot.Zoomed());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zoomed.csv"));
    SaveThroughTheDialog(*history, path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(saved.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 90);
    EXPECT_LT(lines.size(), 112) << "more than the quarter in view";
    // Field 2 is the hz column. A row such as "t,COM2,1150,..." gives 1150, and lines[0] is the
    // header, so lines[1] is the first reading.
    const auto hzOf = [](const QString& line) { return line.section(u',', 2, 2).toInt(); };
    // The tolerance of 3 allows a reading or two either way at the edges of the view.
    EXPECT_NEAR(hzOf(lines[1]), 1150, 3);
    EXPECT_NEAR(hzOf(lines.back()), 1250, 3);

    QTest::keyClick(&plot, Qt::Key_Home);
    // Deletes the first dialog now, so that findChild in the next save finds the new dialog and
    // not the finished one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the first dialog
    const QString wholePath = folder.filePath(QStringLiteral("whole.csv"));
    SaveThroughTheDialog(*history, wholePath);
    QFile whole(wholePath);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // 401 line ends: the header plus all 400 readings.
    EXPECT_EQ(whole.readAll().count("\r\n"), 401) << "the whole span again";
}

TEST_F(HistorySave, OffersAFileNameInUtcThatSaysSo)
{
    RunGate();
    OpenHistoryNow();
    QTest::mouseClick(history->Window()->findChild<QPushButton*>("Save"), Qt::LeftButton);
    auto* dialog = history->Window()->findChild<QFileDialog*>("SaveCsvDialog");
    ASSERT_NE(dialog, nullptr);
    // value(0) gives an empty string when nothing is selected, so the regular expression fails
    // with a message rather than the test crashing.
    const QString offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    dialog->close();
    const QRegularExpression utcName(QStringLiteral("^plostera-(\\d{4}-\\d\\d-\\d\\dT\\d{6})Z\\.csv$"));
    const QRegularExpressionMatch match = utcName.match(offered);
    ASSERT_TRUE(match.hasMatch()) << offered.toStdString();
    QDateTime named = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    named.setTimeZone(QTimeZone::utc());
    // The time in the name is read as UTC and must lie within a minute of the current UTC time. A
    // name in local time fails unless the local zone matches UTC to within a minute.
    EXPECT_LT(std::abs(named.secsTo(QDateTime::currentDateTimeUtc())), 60) << "the name is not in UTC";
}

using HistoryPorts = ReadingHistoryFixture;

// Gates on COM2, then on COM1 through a switch, then on COM1 again. The port on screen comes
// first; the switch gate counts as marked on COM1 with a note that mentions the port, and COM2
// keeps its one good reading.
TEST_F(HistoryPorts, StatisticsAfterASwitchAreEachPortsOwnWithThePortOnScreenFirst)
{
    RunGate(); // COM2
    ActInsideAGate([this] { PostedInput::Click(*option1); });
    RunGate(); // COM1
    OpenHistoryNow();

    EXPECT_EQ(Statistic("Port"), "COM1") << "the port on screen comes first";
    EXPECT_EQ(Statistic("GoodCount"), "1");
    EXPECT_EQ(Statistic("MarkedCount"), "1") << "the gate of the switch mixed two signals";
    EXPECT_EQ(Statistic("OtherPort"), "COM2");
    EXPECT_EQ(Statistic("OtherGoodCount"), "1");
    EXPECT_EQ(Statistic("OtherMarkedCount"), "0");
    const auto& switched = history->Record().Entries()[1];
    EXPECT_TRUE(switched.reading.mark.marked);
    EXPECT_NE(switched.reading.mark.note.find("port"), std::string::npos) << switched.reading.mark.note;
    // The offset may use an ASCII plus or a Unicode minus sign, and it must end the text.
    EXPECT_TRUE(
        Statistic("Since").contains(QRegularExpression(QString::fromUtf8("\\(UTC[+−]\\d\\d:\\d\\d\\)$"))))
        << Statistic("Since").toStdString() << "|";
}

/// XDG_DATA_HOME in a folder of the test's own, set before the window is
/// built; or, blocked, beneath a plain file, where no record can be made.
class OwnDataHome {
protected:
    // Keeps the earlier value of XDG_DATA_HOME so that the destructor can restore it. The blocked
    // form points the variable at a plain file, so no folder can be made beneath it.
    explicit OwnDataHome(bool blocked = false) : previous_(qgetenv("XDG_DATA_HOME"))
    {
        QString home = folder_.path();
        if (blocked) {
            QFile plain(folder_.filePath(QStringLiteral("plain")));
            plain.open(QIODevice::WriteOnly);
            home = plain.fileName();
        }
        qputenv("XDG_DATA_HOME", home.toUtf8());
    }
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", previous_); }

    // The test opens its own ReadingStore at this path under the temporary folder, to seed the
    // record and to read back what the window wrote.
    std::filesystem::path RecordFile() const
    {
        return std::filesystem::path(folder_.path().toStdString()) / "plostera" / "readings.sqlite";
    }

    QTemporaryDir folder_;
    QByteArray previous_;
};

// Base classes are constructed in the order of this list, so OwnDataHome sets XDG_DATA_HOME before
// the fixture builds the window.
class HistoryRecord : public OwnDataHome, public ReadingHistoryFixture {};

// Two earlier readings are seeded: 2 hours old at 50 Hz under one source name and 3 days old at 51
// Hz under another. Since the start shows only this run's gates. The day span adds the 2-hour
// reading, and the week span also adds the 3-day one, all in time order.
TEST_F(HistoryRecord, TheWindowsReadingsGoToTheRecordAndALongerSpanShowsEarlierRuns)
{
    const auto now = std::chrono::system_clock::now();
    const auto earlier = [now](std::chrono::hours ago, std::int32_t hz) {
        return readings::RecordedReading{
            now - ago, ComPort::COM1, {hz, readings::ReadingMethod::Counted, {}}};
    };
    {
        record::ReadingStore store(RecordFile(), record::ReadingStore::Access::ReadWrite);
        store.Append(earlier(std::chrono::hours(2), 50), "plostera-log");
        store.Append(earlier(std::chrono::hours(24 * 3), 51), "plostera");
    }
    RunGate();
    RunGate();
    // Writes this run's two readings out, so that the read-only store can count them in the hour
    // from `now`.
    history->FinishRecord();
    {
        const record::ReadingStore store(RecordFile(), record::ReadingStore::Access::ReadOnly);
        EXPECT_EQ(store.Between(now, now + std::chrono::hours(1), 100).size(), 2U) << "this run's readings";
    }

    OpenHistoryNow();
    EXPECT_EQ(Statistic("Kept"), "2");
    auto* span = history->Window()->findChild<QComboBox*>("Span");
    ASSERT_NE(span, nullptr);
    const auto shownHz = [this] {
        std::vector<std::int32_t> hz;
        for (const auto& entry : history->Shown().Entries()) {
            hz.push_back(entry.reading.hz);
        }
        return hz;
    };
    span->setCurrentIndex(1); // the last 24 hours
    // The span changes without blocking the test, so the test waits until ShownSpan reports the
    // new span before reading entries.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return history->ShownSpan() == ui::history::ReadingHistory::Span::Day; }));
    EXPECT_EQ(shownHz(), (std::vector<std::int32_t>{50, 250, 250}));
    EXPECT_EQ(Statistic("Kept"), "3");
    EXPECT_EQ(Statistic("Port"), "COM2");
    EXPECT_EQ(Statistic("OtherGoodCount"), "1") << "the logger's COM1 reading";

    // A span that ends now takes the new gate's reading as it comes, so the day goes from three
    // entries to four.
    RunGate(); // a span that ends now follows the new readings
    EXPECT_EQ(shownHz().size(), 4U);

    span->setCurrentIndex(2); // the last week
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return history->ShownSpan() == ui::history::ReadingHistory::Span::Week; }));
    EXPECT_EQ(shownHz(), (std::vector<std::int32_t>{51, 50, 250, 250, 250}));

    span->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return history->ShownSpan() == ui::history::ReadingHistory::Span::SinceStart; }));
    EXPECT_EQ(shownHz().size(), 3U);
}

// One reading of each method is added, a second and a half apart. Only Counted is good; Sampled
// keeps 440 Hz but is marked, and the others have 0 Hz and the note "pozor". Read back through the
// day and the week, each must keep its method, hz, mark and note.
TEST_F(HistoryRecord, AReadingOfEveryMethodComesBackWholeInTheDayAndTheWeek)
{
    // Written by the window, as its gates hand them over: a counted reading
    // good, the others marked with a note (a gate that measured nothing is).
    const auto start = std::chrono::system_clock::now() - std::chrono::minutes(1);
    std::vector<readings::RecordedReading> written;
    for (const readings::ReadingMethod method : readings::kReadingMethods) {
        const bool good = method == readings::ReadingMethod::Counted;
        const bool measured = good || method == readings::ReadingMethod::Sampled;
        readings::RecordedReading entry{start + std::chrono::milliseconds(1500 * written.size()),
                                        ComPort::COM2,
                                        {measured ? 440 : 0, method, {!good, good ? "" : "pozor"}}};
        history->Add(entry);
        written.push_back(entry);
    }
    history->FinishRecord();

    OpenHistoryNow();
    auto* span = history->Window()->findChild<QComboBox*>("Span");
    ASSERT_NE(span, nullptr);
    for (const auto& [index, shown] : {std::pair{1, ui::history::ReadingHistory::Span::Day},
                                       std::pair{2, ui::history::ReadingHistory::Span::Week}}) {
        SCOPED_TRACE(index);
        span->setCurrentIndex(index);
        ASSERT_TRUE(QTest::qWaitFor([this, shown] { return history->ShownSpan() == shown; }));
        const auto& entries = history->Shown().Entries();
        ASSERT_EQ(entries.size(), written.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(readings::NameOf(written[i].reading.method));
            EXPECT_EQ(entries[i].reading.method, written[i].reading.method);
            EXPECT_EQ(entries[i].reading.hz, written[i].reading.hz);
            EXPECT_EQ(entries[i].reading.mark.marked, written[i].reading.mark.marked);
            // The comparison is with Note() rather than the stored note field, since the store
            // must give back what Note() yields for the reading.
            EXPECT_EQ(entries[i].reading.mark.note, written[i].reading.Note());
        }
        EXPECT_EQ(Statistic("GoodCount"), "1");
        EXPECT_EQ(Statistic("MarkedCount"), "1");
        EXPECT_EQ(Statistic("NoPortCount"), "1");
        EXPECT_EQ(Statistic("BlindCount"), "1");
    }
}

// A second writer appends three readings between this run's two gates. The day span must show each
// reading once, in time order. When LimitSpan caps a span at 3, only the latest three are shown
// and the SpanCut label says so.
TEST_F(HistoryRecord, ALongerSpanLeavesOutNoneOfALoggersReadingsTakenMeanwhileAndSaysWhenItIsCut)
{
    const auto fromTheLogger = [this](int count) {
        record::ReadingStore store(RecordFile(), record::ReadingStore::Access::ReadWrite);
        for (int n = 0; n < count; ++n) {
            store.Append(
                {std::chrono::system_clock::now(), ComPort::COM1, {50, readings::ReadingMethod::Counted, {}}},
                "plostera-log");
        }
    };
    RunGate();
    // Writes out the first gate's reading before the logger appends, so the record already holds
    // it when the three readings arrive.
    history->FlushRecord();
    fromTheLogger(3); // while the window runs
    RunGate();
    history->FinishRecord();
    OpenHistoryNow();
    auto* span = history->Window()->findChild<QComboBox*>("Span");
    auto* cut = history->Window()->findChild<QLabel*>("SpanCut");
    ASSERT_NE(span, nullptr);
    ASSERT_NE(cut, nullptr);
    const auto shownHz = [this] {
        std::vector<std::int32_t> hz;
        for (const auto& entry : history->Shown().Entries()) {
            hz.push_back(entry.reading.hz);
        }
        return hz;
    };
    span->setCurrentIndex(1); // the last 24 hours
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return history->ShownSpan() == ui::history::ReadingHistory::Span::Day; }));
    EXPECT_EQ(shownHz(), (std::vector<std::int32_t>{250, 50, 50, 50, 250}))
        << "each reading once, in time order";
    EXPECT_FALSE(cut->isVisible());

    // More readings in the span than a span reads: the latest, and it says so.
    history->LimitSpan(3);
    span->setCurrentIndex(2);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return history->ShownSpan() == ui::history::ReadingHistory::Span::Week; }));
    EXPECT_TRUE(cut->isVisible());
    EXPECT_TRUE(cut->text().contains(QStringLiteral("3"))) << cut->text().toStdString();
    EXPECT_EQ(shownHz(), (std::vector<std::int32_t>{50, 50, 250})) << "the latest three of the record";
}

class HistoryBlockedRecord : public OwnDataHome, public ReadingHistoryFixture {
protected:
    // Passes `true`, so XDG_DATA_HOME is a plain file and the record cannot be created.
    HistoryBlockedRecord() : OwnDataHome(true) {}
};

// Without a record, gates still measure and the readings stay in memory. The history window shows
// a RecordProblem label whose text names the path beneath the plain file.
TEST_F(HistoryBlockedRecord, MeasuringGoesOnAndTheWindowSaysWhatIsWrongWithTheRecord)
{
    RunGate();
    history->FinishRecord();
    RunGate();
    EXPECT_EQ(label1->text(), " 250 Hz");
    EXPECT_EQ(history->Record().Entries().size(), 2U);
    OpenHistoryNow();
    auto* problem = history->Window()->findChild<QLabel*>("RecordProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("plain/plostera"))) << problem->text().toStdString();
}

} // namespace
} // namespace tests
