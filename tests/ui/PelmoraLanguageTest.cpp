// SPDX-License-Identifier: GPL-3.0-or-later
// The window under an English locale, set up as the program sets it up: its
// captions, its boxes, what a screen reader hears and the mark's note are
// English; under the C locale of the suite it stays the program's own Czech.
// So are the reading's menu and the history window, numbers and dates included.
#include "tests/support/UserLocale.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/MessageBoxClicker.h"
#include "tests/ui/OwnConfig.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReadingHistory.h"
#include "ui/history/ReadingMenu.h"
#include "ui/start/Translation.h"
#include "ui/window/Pelmora.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tests {
namespace {

/// The user's locale and the translation the program installs for it.
class Language {
public:
    explicit Language(const char* locale) : locale_(locale), translation_(ui::start::Translation::Folder())
    {
        translation_.Install();
    }

private:
    UserLocale locale_;
    ui::start::Translation translation_;
};

/// A window made under `locale`, as main makes it; the locale stays for the
/// gates and boxes that follow.
class PelmoraUnder {
    Language language_; // first: the window takes its captions when it is made

public:
    explicit PelmoraUnder(const char* locale) : language_(locale) {}

    ScriptedPort port;
    ui::window::Pelmora window{port, [] {}};
    QLabel* label1 = window.findChild<QLabel*>("Label1");

    QString Caption(const char* name) const
    {
        return window.findChild<QWidget*>(name)->property("text").toString();
    }
    QString Accessible(QObject* object, QAccessible::Text text) const
    {
        return QAccessible::queryAccessibleInterface(object)->text(text);
    }
};

// The save dialog and the message boxes are Qt's own: their buttons and
// labels speak the program's language too, Czech also under C.
TEST(PelmoraLanguage, QtsOwnTextsSpeakTheProgramsLanguage)
{
    struct Case {
        const char* locale;
        QString lookIn;
        QString save;
    };
    for (const Case& c : {Case{"cs_CZ.UTF-8", QString::fromUtf8("Hledat v:"), QString::fromUtf8("Uložit")},
                          Case{"C", QString::fromUtf8("Hledat v:"), QString::fromUtf8("Uložit")},
                          Case{"en_US.UTF-8", "Look in:", "Save"}}) {
        SCOPED_TRACE(c.locale);
        Language language(c.locale);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), c.lookIn);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), c.save);
    }
}

TEST(PelmoraLanguage, CaptionsAndWhatTheScreenReaderHears)
{
    struct Case {
        const char* locale;
        QString command1;
        QString description;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", "Stop measuring",
               "Frequency of the signal on the CTS input of the chosen port: rising edges per second"},
          Case{"C", QString::fromUtf8("Konec měření"),
               QString::fromUtf8(
                   "Kmitočet signálu na vstupu CTS zvoleného portu: počet náběžných hran za sekundu")}}) {
        SCOPED_TRACE(c.locale);
        PelmoraUnder under(c.locale);
        EXPECT_EQ(under.Caption("Command1"), c.command1);
        EXPECT_EQ(under.Caption("Option1"), "COM1");
        EXPECT_EQ(under.Caption("Option2"), "COM2");
        EXPECT_EQ(under.Caption("Label1"), "Hz");
        // The maker's name and the program's name are names in any language.
        EXPECT_EQ(under.window.windowTitle(), "k.k. TRAMILOK");
        EXPECT_EQ(under.Accessible(&under.window, QAccessible::Name), "PLOSTERA");
        EXPECT_EQ(under.Accessible(under.label1, QAccessible::Description), c.description);
    }
}

TEST(PelmoraLanguage, BoxesOfPortsThatDoNotOpen)
{
    struct Case {
        const char* locale;
        std::vector<QString> texts;
    };
    for (const Case& c : {Case{"en_US.UTF-8", {"COM1 BUSY", "NO COM PORT FOUND", "COM2 BUSY"}},
                          Case{"C", {"COM1 OBSAZEN", "COM NENALEZEN", "COM2 OBSAZEN"}}}) {
        SCOPED_TRACE(c.locale);
        PelmoraUnder under(c.locale);
        under.port.openResults["COM2,9600,N,8,1"] = {0, 0};
        under.port.openResults["COM1,9600,N,8,1"] = {0, 0};
        MessageBoxClicker user;
        under.window.Load();
        under.window.findChild<QRadioButton*>("Option2")->setChecked(true);
        EXPECT_EQ(user.Texts(), c.texts);
    }
}

/// The clock jumps by 50 ms at sample 500: the gate's thread was away.
void Interrupt(ScriptedPort& port)
{
    port.clock = [&port] {
        const int n = port.sample();
        return static_cast<binding::ElapsedMs>(n < 500 ? n : n + 50);
    };
}

TEST(PelmoraLanguage, MarkedReadingIsHeardWithItsWarning)
{
    struct Case {
        const char* locale;
        QString name;
        QString method; ///< how the reading was taken, ahead of the note in the tooltip
        QString note;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", "238 Hz, the reading may be low",
               "Measured by sampling: the program read the signal again and again.",
               "The sampling was too sparse for this frequency (a sample every 1.0 ms). "
               "The reading may therefore be lower than the true frequency."},
          Case{"C", QString::fromUtf8("238 Hz, údaj může být nižší"),
               QString::fromUtf8("Změřeno vzorkováním: program signál opakovaně četl."),
               QString::fromUtf8(
                   "Vzorkování bylo na tento kmitočet příliš řídké (vzorek jednou za 1,0 ms). Údaj "
                   "proto může být nižší než skutečná frekvence.")}}) {
        SCOPED_TRACE(c.locale);
        PelmoraUnder under(c.locale);
        under.window.Load();
        Interrupt(under.port);
        GateRunner::FromTimer([&under] { under.window.Timer1Timer(); });

        EXPECT_EQ(under.label1->text(), " 238 Hz") << under.label1->text().toStdString();
        EXPECT_EQ(under.Accessible(under.label1, QAccessible::Name), c.name);
        EXPECT_EQ(under.label1->toolTip(), c.method + u' ' + c.note) << under.label1->toolTip().toStdString();
        EXPECT_TRUE(under.Accessible(under.label1, QAccessible::Description).endsWith(c.note));
    }
}

// The precise value in the language's numbers: a decimal point in English,
// a comma in Czech, in the reading, its tooltip and what a screen reader hears.
TEST(PelmoraLanguage, PreciseValueIsWrittenAsTheLanguageWritesNumbers)
{
    struct Case {
        const char* locale;
        QString shown;
        QString within;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", " 50.003 Hz", "Timed from the rising edges: 50.003 ± 0.002 Hz."},
          Case{"C", QString::fromUtf8(" 50,003 Hz"),
               QString::fromUtf8("Z časů náběžných hran: 50,003 ± 0,002 Hz.")}}) {
        SCOPED_TRACE(c.locale);
        const OwnConfig config; // the choice made here stays here
        PelmoraUnder under(c.locale);
        under.window.findChild<ui::history::ReadingHistory*>()->Menu().ShowPrecise(true);
        readings::Reading reading{50, readings::ReadingMethod::Counted, {}};
        reading.precise = readings::PreciseFrequency{50.003, 0.002};
        under.window.ShowReading(reading);
        EXPECT_EQ(under.label1->text(), c.shown);
        EXPECT_EQ(under.Accessible(under.label1, QAccessible::Name), c.shown.trimmed());
        EXPECT_TRUE(under.label1->toolTip().contains(c.within)) << under.label1->toolTip().toStdString();
        EXPECT_TRUE(under.Accessible(under.label1, QAccessible::Description).contains(c.within));
    }
}

TEST(PelmoraLanguage, ReadingMenuAndHistoryWindow)
{
    struct Case {
        const char* locale;
        std::vector<QString> menu;
        QString title;
        QString restart;
        QString mean;
        QString since; ///< the form of the time the statistics began
    };
    for (const Case& c : {Case{"en_US.UTF-8",
                               {"&Copy reading", "Reading &history…", "&Precise value"},
                               "Reading history",
                               "&New statistics",
                               "440.50 Hz",
                               R"(^\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d [AP]M \(UTC[+−]\d\d:\d\d\)$)"},
                          Case{"C",
                               {QString::fromUtf8("&Kopírovat údaj"), QString::fromUtf8("&Historie měření…"),
                                QString::fromUtf8("&Přesná hodnota")},
                               QString::fromUtf8("Historie měření"),
                               QString::fromUtf8("&Nová statistika"),
                               "440,50 Hz",
                               R"(^\d{1,2}\. \d{1,2}\. \d{4} \d{1,2}:\d\d:\d\d \(UTC[+−]\d\d:\d\d\)$)"}}) {
        SCOPED_TRACE(c.locale);
        PelmoraUnder under(c.locale);
        auto* history = under.window.findChild<ui::history::ReadingHistory*>();
        ASSERT_NE(history, nullptr);
        std::vector<QString> items;
        for (const QAction* action : history->Menu().Menu().actions()) {
            items.push_back(action->text());
        }
        EXPECT_EQ(items, c.menu);

        const auto at = std::chrono::system_clock::now();
        for (const std::int32_t hz : {440, 441}) {
            history->Add(readings::RecordedReading{
                at, readings::ComPort::COM2, readings::Reading{hz, readings::ReadingMethod::Sampled, {}}});
        }
        history->OpenHistory();
        ui::history::HistoryWindow* window = history->Window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(window->findChild<QWidget*>("Restart")->property("text").toString(), c.restart);
        EXPECT_EQ(window->findChild<QWidget*>("Mean")->property("text").toString(), c.mean);
        const QString since = window->findChild<QWidget*>("Since")->property("text").toString();
        EXPECT_TRUE(QRegularExpression(c.since).match(since).hasMatch()) << since.toStdString();
        window->close();
    }
}

// A save refused: the box's sentence and its reason speak the user's language.
TEST(PelmoraLanguage, ARefusedSaveSaysWhyInTheUsersLanguage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* locale;
        QString failed;
        QString why;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", "The record could not be saved to the file",
               "is a folder, not a file. The record is saved to regular files only"},
          Case{"C", QString::fromUtf8("Záznam se nepodařilo uložit do souboru"),
               QString::fromUtf8("je složka, ne soubor. Záznam se ukládá jen do obyčejných souborů")}}) {
        SCOPED_TRACE(c.locale);
        PelmoraUnder under(c.locale);
        auto* history = under.window.findChild<ui::history::ReadingHistory*>();
        ASSERT_NE(history, nullptr);
        history->OpenHistory();
        EXPECT_FALSE(history->WriteCsv(folder.path()));
        auto* box = history->Window()->findChild<QMessageBox*>("SaveFailed");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(c.failed)) << box->text().toStdString();
        EXPECT_TRUE(box->informativeText().contains(c.why)) << box->informativeText().toStdString();
        box->close();
        history->Window()->close();
    }
}

TEST(PelmoraLanguage, WindowIsAFrameForScreenReaders)
{
    PelmoraUnder under("C");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&under.window);
    ASSERT_NE(face, nullptr);
    // Qt's AT-SPI bridge gives this role as ATSPI_ROLE_FRAME.
    EXPECT_EQ(face->role(), QAccessible::Window);
    EXPECT_EQ(face->text(QAccessible::Name), "PLOSTERA");
    EXPECT_EQ(face->childCount(), 4) << "the reading, the end button and both options";
    // Other widgets keep their own roles.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(under.label1)->role(), QAccessible::StaticText);
}

} // namespace
} // namespace tests
