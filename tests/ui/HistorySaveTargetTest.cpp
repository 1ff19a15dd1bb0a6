// SPDX-License-Identifier: GPL-3.0-or-later
// Where a save of the history may write (regular files only; a link is
// followed to one or refused; a device, FIFO or folder is refused and left
// as it was), and what stays at hand while the save dialog is open: the main
// window's port choice, its close and its end, each at once.
#include "tests/ui/PelmoraFixture.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingHistory.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tests {
namespace {

/// A loaded window with one reading recorded, and its history open.
class HistorySaveFixture : public PelmoraFixture {
protected:
    ui::history::ReadingHistory* history = window.findChild<ui::history::ReadingHistory*>();

    void SetUp() override
    {
        ASSERT_NE(history, nullptr);
        PelmoraFixture::SetUp();
        timer1->stop(); // gates run when a test runs them
        GateRunner::FromTimer([this] { window.Timer1Timer(); });
        history->OpenHistory();
        ASSERT_NE(history->Window(), nullptr);
    }

    /// The box of a failed save, closed once its text is read.
    QString FailureSaid() const
    {
        auto* box = history->Window()->findChild<QMessageBox*>("SaveFailed");
        if (box == nullptr) {
            return {};
        }
        const QString said = box->text() + u'\n' + box->informativeText();
        box->close();
        delete box; // closed boxes are deleted later; the next row looks afresh
        return said;
    }
};

mode_t TypeAt(const QString& path)
{
    struct stat entry {};
    return lstat(QFile::encodeName(path).constData(), &entry) == 0 ? entry.st_mode & S_IFMT : 0;
}

QByteArray ContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

/// A character device of our own (the numbers of /dev/null) where the
/// machine lets us make one, else /dev/null itself.
QString DeviceIn(const QTemporaryDir& folder)
{
    const QString own = folder.filePath(QStringLiteral("null"));
    return mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
               ? own
               : QStringLiteral("/dev/null");
}

using HistorySaveTarget = HistorySaveFixture;

TEST_F(HistorySaveTarget, WritesRegularFilesOnlyAndLeavesAnythingElseAsItWas)
{
    QTemporaryDir folder;
    const auto at = [&](const char* name) { return folder.filePath(QString::fromUtf8(name)); };
    const QString device = DeviceIn(folder);
    const QByteArray csvStart = "time,port,hz,method,marked,note,frequency_hz,uncertainty_hz\r\n";
    QFile(at("old.csv")).open(QIODevice::WriteOnly);
    ASSERT_EQ(mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("old.csv"), at("to-file.csv")));
    ASSERT_TRUE(QFile::link(at("fifo"), at("to-fifo.csv")));
    ASSERT_TRUE(QFile::link(device, at("to-device.csv")));
    ASSERT_TRUE(QFile::link(at("nowhere.csv"), at("to-nothing.csv")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        const char* what;
        QString chosen;
        QString said; ///< in the box; empty: saved
        std::function<void()> check;
    };
    const auto isCsv = [&](const QString& path) {
        EXPECT_TRUE(ContentOf(path).startsWith(csvStart)) << path.toStdString();
    };
    const auto stays = [&](const QString& path, mode_t type) {
        EXPECT_EQ(TypeAt(path), type) << path.toStdString() << " was replaced";
    };
    const std::vector<Case> cases{
        {"a new file", at("new.csv"), {}, [&] { isCsv(at("new.csv")); }},
        {"a regular file", at("old.csv"), {}, [&] { isCsv(at("old.csv")); }},
        {"a link to a regular file",
         at("to-file.csv"),
         {},
         [&] {
             stays(at("to-file.csv"), S_IFLNK);
             isCsv(at("old.csv"));
         }},
        {"a device", device, QStringLiteral("je zařízení, ne soubor"), [&] { stays(device, S_IFCHR); }},
        {"a FIFO", at("fifo"), QStringLiteral("FIFO"), [&] { stays(at("fifo"), S_IFIFO); }},
        {"a link to a FIFO", at("to-fifo.csv"), QStringLiteral("FIFO"),
         [&] {
             stays(at("to-fifo.csv"), S_IFLNK);
             stays(at("fifo"), S_IFIFO);
         }},
        {"a link to a device", at("to-device.csv"), QStringLiteral("je zařízení"),
         [&] {
             stays(at("to-device.csv"), S_IFLNK);
             stays(device, S_IFCHR);
         }},
        {"a link to nothing", at("to-nothing.csv"), QStringLiteral("nevede k žádnému souboru"),
         [&] {
             stays(at("to-nothing.csv"), S_IFLNK);
             stays(at("nowhere.csv"), 0);
         }},
        {"a folder", at("folder"), QStringLiteral("je složka"), [&] { stays(at("folder"), S_IFDIR); }},
        // The dialog's ".csv" after a FIFO's or device's name: no new file beside it.
        {"a FIFO's name with .csv added", at("fifo.csv"),
         at("fifo") + QStringLiteral(" je pojmenovaná roura"), [&] { stays(at("fifo.csv"), 0); }},
        {"a device's name with .csv added", device + QStringLiteral(".csv"),
         device + QStringLiteral(" je zařízení"), [&] { stays(device + QStringLiteral(".csv"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool saved = history->WriteCsv(c.chosen);
        const QString said = FailureSaid();
        EXPECT_EQ(saved, c.said.isEmpty()) << said.toStdString();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(said.contains(QStringLiteral("jen do obyčejných souborů"))) << said.toStdString();
        }
        c.check();
    }
    // Nothing else beside them: no temporary file left, no file made.
    QStringList expected{"folder",        "fifo",        "new.csv",     "old.csv",
                         "to-device.csv", "to-fifo.csv", "to-file.csv", "to-nothing.csv"};
    if (device.startsWith(folder.path())) {
        expected << QStringLiteral("null");
    }
    expected.sort();
    EXPECT_EQ(
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
        expected);
}

/// Notes whether a window was blocked by a modal one (Qt tells it so).
class BlockWatch : public QObject {
public:
    explicit BlockWatch(QWidget& watched) { watched.installEventFilter(this); }
    bool blocked = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked) {
            blocked = true;
        } else if (event->type() == QEvent::WindowUnblocked) {
            blocked = false;
        }
        return false;
    }
};

/// Opens the save dialog the way its button does.
QFileDialog* OpenSaveDialog(ui::history::ReadingHistory& history)
{
    QTest::mouseClick(history.Window()->findChild<QPushButton*>("Save"), Qt::LeftButton);
    auto* dialog = history.Window()->findChild<QFileDialog*>("SaveCsvDialog");
    EXPECT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
    return dialog;
}

using HistorySaveDialog = HistorySaveFixture;

TEST_F(HistorySaveDialog, LeavesThePortChoiceAndTheEndAtHand)
{
    BlockWatch main(window);
    BlockWatch historyWindow(*history->Window());
    QFileDialog* dialog = OpenSaveDialog(*history);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(historyWindow.blocked) << "the history window itself waits for the answer";
    EXPECT_FALSE(main.blocked) << "the dialog blocks the main window";

    std::size_t mark = port.calls.size();
    QTest::mouseClick(option1, Qt::LeftButton);
    EXPECT_TRUE(option1->isChecked()) << "the port choice is blocked by the dialog";
    const Calls switched = CallsSince(port, mark);
    EXPECT_TRUE(std::find(switched.begin(), switched.end(), "OPENCOM COM1,9600,N,8,1 -> 1") !=
                switched.end());

    mark = port.calls.size();
    QTest::mouseClick(command1, Qt::LeftButton);
    EXPECT_EQ(ends, 1) << "the end button is blocked by the dialog";
    EXPECT_EQ(CallsSince(port, mark), kRelease);
}

TEST_F(HistorySaveDialog, LeavesTheCloseOfTheMainWindowAtHand)
{
    BlockWatch main(window);
    ASSERT_NE(OpenSaveDialog(*history), nullptr);
    EXPECT_FALSE(main.blocked) << "the dialog blocks the main window";
    const std::size_t mark = port.calls.size();
    // The close as the window manager asks for it: through the window system,
    // which holds it back from a window that a modal one blocks.
    window.windowHandle()->close();
    EXPECT_FALSE(window.isVisible()) << "the close is blocked by the dialog";
    EXPECT_EQ(CallsSince(port, mark), kRelease);
}

} // namespace
} // namespace tests
