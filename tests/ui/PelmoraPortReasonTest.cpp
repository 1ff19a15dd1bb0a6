// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of a port that will not open: the library's reason under
// the unchanged message, never split inside a path or a name, and a click on
// the chosen option choosing it again.
#include "tests/ui/MessageBoxClicker.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/window/Pelmora.h"

#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

/// A scripted library that also has the optional reason routine (or, with
/// nothing set, lacks it as the original platform library does).
class ReasoningPort : public ScriptedPort {
public:
    std::optional<std::string> reason;
    int reasonCalls = 0;

    const char* OPENERROR() override
    {
        ++reasonCalls;
        return reason ? reason->c_str() : nullptr;
    }
};

struct ReasonCase {
    const char* name;
    std::optional<std::string> reason;
    /// What the reader sees beneath the box's own text.
    QString informative;
};

void PrintTo(const ReasonCase& c, std::ostream* out)
{
    *out << c.name;
}

class PelmoraReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PelmoraReason, ShowsBeneathTheUnchangedBox)
{
    const ReasonCase& c = GetParam();
    ReasoningPort port;
    port.reason = c.reason;
    port.openResults["COM1,9600,N,8,1"] = {0};
    ui::window::Pelmora window(port, [] {});
    window.Load();
    auto* option1 = window.findChild<QRadioButton*>("Option1");

    MessageBoxClicker user;
    option1->setChecked(true);

    ASSERT_EQ(user.seen.size(), 1u);
    const MessageBoxClicker::Seen& box = user.seen.front();
    EXPECT_EQ(box.text, "COM1 OBSAZEN");
    EXPECT_EQ(box.title, "PLOSTERA");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.buttonCount, 1);
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(box.informative, c.informative);
    EXPECT_EQ(port.reasonCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pelmora, PelmoraReason,
    ::testing::Values(ReasonCase{"LibraryWithoutTheRoutine", std::nullopt, ""},
                      ReasonCase{"NothingToReport", "", ""},
                      ReasonCase{"CzechReason", "Zařízení /dev/ttyUSB0 (COM1) používá jiný program.",
                                 QString::fromUtf8("Zařízení /dev/ttyUSB0 (COM1) používá jiný program.")},
                      ReasonCase{"ReasonThatLooksLikeMarkup", "<b>COM1 = x</b> &amp;",
                                 QStringLiteral("<b>COM1 = x</b> &amp;")}),
    [](const ::testing::TestParamInfo<ReasonCase>& row) { return std::string(row.param.name); });

// A library may name a device of any length (a variable's value) and list
// many lines: the box shows a bounded part with both ends of a long line.
TEST(PelmoraReasonBound, ReasonOfAnyLengthShowsBoundedInTheBox)
{
    const std::string name = "/dev/serial/by-id/" + std::string(60000, 'x') + "-port0";
    std::string reason = "Zařízení " + name + " (COM1) neexistuje.";
    for (int line = 1; line <= 200; ++line) {
        reason += "\n  /dev/ttyUSB" + std::to_string(line);
    }
    ReasoningPort port;
    port.reason = reason;
    port.openResults["COM1,9600,N,8,1"] = {0};
    ui::window::Pelmora window(port, [] {});
    window.Load();

    MessageBoxClicker user;
    QString informative;
    user.onShown = [&](const QMessageBox& box) { informative = box.informativeText(); };
    window.findChild<QRadioButton*>("Option1")->setChecked(true);

    ASSERT_EQ(user.seen.size(), 1u);
    // The box lays the reason out as rich text; what it shows is its plain text.
    QTextDocument shown;
    shown.setHtml(informative);
    const QString plain = shown.toPlainText();
    const QStringList lines = plain.split(u'\n');
    // At most 30 of the reason's lines, the first of which the box's width
    // breaks at its spaces into a few.
    EXPECT_LE(lines.size(), 40);
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 310) << line.left(80).toStdString();
    }
    const QStringList shortened = lines.filter(QStringLiteral("/dev/serial/by-id/"));
    ASSERT_EQ(shortened.size(), 1) << plain.left(400).toStdString();
    EXPECT_TRUE(shortened.front().trimmed().startsWith(QStringLiteral("/dev/serial/by-id/xxx")));
    EXPECT_TRUE(plain.contains(QStringLiteral("xxx-port0"))) << "both ends of the name";
    EXPECT_TRUE(plain.contains(QStringLiteral("(COM1) neexistuje.")));
    EXPECT_TRUE(plain.contains(QStringLiteral("/dev/ttyUSB1\n")) ||
                plain.endsWith(QStringLiteral("/dev/ttyUSB1")));
    EXPECT_FALSE(plain.contains(QStringLiteral("/dev/ttyUSB200"))) << "a long list is cut";
}

// Both ports missing, as the serial library says it: paths, device names and
// mapping lines long enough that the box's text must take several lines.
const char* const kMissingCom2 =
    "Zařízení /dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0 (COM2 podle "
    "souboru /home/uživatel/.config/plostera/ports.conf, řádek 3) neexistuje.\n"
    "Sériové porty v počítači:\n"
    "  /dev/ttyUSB0 – FTDI FT232R USB UART (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)\n"
    "Port přiřadíte proměnnou PORT_COM2=/dev/ttyUSB0 nebo řádkem „COM2 = /dev/ttyUSB0“ v souboru "
    "/home/uživatel/.config/plostera/ports.conf.";
const char* const kMissingCom1 = "Zařízení /dev/ttyS0 (COM1) neexistuje.";

/// A library whose ports are both missing, each with its own long reason.
class MissingPorts : public ScriptedPort {
public:
    const char* OPENERROR() override { return lastConfig.starts_with("COM2") ? kMissingCom2 : kMissingCom1; }
};

/// The words of `text` that a line must never split: paths and names with
/// a slash, a hyphen, a dot or an equals sign in them.
QStringList Unbreakable(const QString& text)
{
    QStringList words;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.contains(QRegularExpression(QStringLiteral("[/\\-.=_]")))) {
            words += word;
        }
    }
    return words;
}

/// The lines `html` takes when laid out `width` pixels wide in `font`.
QStringList LinesAt(const QString& html, const QFont& font, qreal width)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(width);
    static_cast<void>(document.size()); // lays the document out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines += block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

TEST(PelmoraStartupReasons, BothBeneathTheClosingBoxWithNoPathSplit)
{
    MissingPorts port;
    port.openResults["COM2,9600,N,8,1"] = {0};
    port.openResults["COM1,9600,N,8,1"] = {0, 0};
    ui::window::Pelmora window(port, [] {});
    MessageBoxClicker user;
    QString html;
    QFont font;
    int shownWidth = 0;
    user.onShown = [&](const QMessageBox& box) {
        html = box.informativeText();
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == html && !html.isEmpty()) {
                font = label->font();
                shownWidth = label->contentsRect().width();
            }
        }
    };

    window.Load();

    ASSERT_EQ(user.Texts(), (std::vector<QString>{"COM1 OBSAZEN", "COM NENALEZEN"}));
    const QString both = QString::fromUtf8(kMissingCom2) + "\n\n" + QString::fromUtf8(kMissingCom1);
    // Broken into lines at spaces only: the same words, in the same order.
    EXPECT_EQ(user.seen.back().informative.simplified(), both.simplified());
    ASSERT_GT(shownWidth, 0);
    QStringList words = Unbreakable(both);
    words += QString::fromUtf8("„COM2 = /dev/ttyUSB0“"); // a mapping line is one
    for (const qreal width : {qreal(shownWidth), qreal(40)}) {
        const QStringList lines = LinesAt(html, font, width);
        EXPECT_GT(lines.size(), 6) << "the reasons take several lines";
        for (const QString& word : words) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const QString& line) { return line.contains(word); }))
                << word.toStdString() << " is split when " << width << " px wide";
        }
    }
    // The box is wide enough for its longest line.
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(html);
    EXPECT_LE(document.idealWidth() - 2 * document.documentMargin(), shownWidth);
}

class PelmoraReclick : public ::testing::Test {
protected:
    ScriptedPort port;
    ui::window::Pelmora window{port, [] {}};
    QRadioButton* option1 = window.findChild<QRadioButton*>("Option1");
    QRadioButton* option2 = window.findChild<QRadioButton*>("Option2");

    void SetUp() override
    {
        window.Load();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(option2->isChecked());
    }
    int OpeningsOf(const char* config) const
    {
        return port.CountOf(std::string("OPENCOM ") + config + " -> 1");
    }
};

TEST_F(PelmoraReclick, MouseOrKeyOnTheChosenOptionChoosesItAgain)
{
    const int before = OpeningsOf("COM2,9600,N,8,1");
    QTest::mouseClick(option2, Qt::LeftButton);
    EXPECT_EQ(OpeningsOf("COM2,9600,N,8,1"), before + 1);
    EXPECT_EQ(port.calls.back(), "DTR 1") << "the working levels follow the opening";
    option2->setFocus();
    QTest::keyClick(option2, Qt::Key_Space);
    EXPECT_EQ(OpeningsOf("COM2,9600,N,8,1"), before + 2);
    EXPECT_TRUE(option2->isChecked());
}

TEST_F(PelmoraReclick, ChoosingTheOtherOptionRunsItsChoiceOnce)
{
    QTest::mouseClick(option1, Qt::LeftButton);
    EXPECT_TRUE(option1->isChecked());
    EXPECT_EQ(OpeningsOf("COM1,9600,N,8,1"), 1);
    QTest::mouseClick(option2, Qt::LeftButton);
    EXPECT_EQ(OpeningsOf("COM2,9600,N,8,1"), 2) << "start-up, then this choice";
    // A press that ends outside the option is no click: nothing runs.
    const std::size_t calls = port.calls.size();
    QTest::mousePress(option2, Qt::LeftButton);
    QTest::mouseRelease(option2, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(port.calls.size(), calls);
}

} // namespace
} // namespace tests
