// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/ScriptedPort.h"
#include "ui/window/Pelmora.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

namespace tests {
namespace {

// Integer division in FromTwips truncates, but every twip value below divides exactly; for example
// 2895 / 15 = 193 and 5835 / 15 = 389.
constexpr int kTwipsPerPixel = 15; // 1440 twips an inch at 96 logical dpi

QRect FromTwips(int left, int top, int width, int height)
{
    // The window's design rectangle (3060, 2475, 5835, 3465) becomes QRect(204, 165, 389, 231) in
    // pixels.
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

struct FontRow {
    const char* family;
    double points;
};

// The design of the window, copied here from the form's description rather
// than from the code, so that a slip in the code's table shows.
struct ControlRow {
    const char* name;
    const char* className;
    const char* caption;
    int left, top, width, height;
    FontRow font;
};

// The window's own font; the two option rows use it, while Label1 and Command1 each name an Arial
// size of their own.
const FontRow kWindowFont{"MS Sans Serif", 8.25};

const std::vector<ControlRow> kDesign = {
    {"Label1", "QLabel", "Hz", 1440, 360, 2895, 735, {"Arial", 27.75}},
    {"Command1", "QPushButton", "Konec m\u011b\u0159en\u00ed", 1920, 1800, 1815, 495, {"Arial", 9.0}},
    {"Option1", "QRadioButton", "COM1", 360, 2880, 1095, 255, kWindowFont},
    {"Option2", "QRadioButton", "COM2", 4680, 2880, 1095, 255, kWindowFont},
};

class PelmoraForm : public ::testing::Test {
protected:
    ScriptedPort port;
    ui::window::Pelmora window{port, [] {}};

    // Records a non-fatal failure naming the control when it is absent, but still returns null, so
    // callers that dereference ASSERT first.
    template <class Widget = QWidget> Widget* Control(const char* name)
    {
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(PelmoraForm, WindowAsDesigned)
{
    EXPECT_EQ(window.objectName(), "Pelmora");
    EXPECT_EQ(window.windowTitle(), "k.k. TRAMILOK");
    EXPECT_EQ(window.geometry(), FromTwips(3060, 2475, 5835, 3465));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    EXPECT_EQ(window.palette().color(window.backgroundRole()), QColor(224, 224, 224));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.font().family(), kWindowFont.family);
    EXPECT_EQ(window.font().pointSizeF(), kWindowFont.points);
    EXPECT_TRUE(window.font().bold());
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(PelmoraForm, ControlsAsDesigned)
{
    for (const ControlRow& row : kDesign) {
        SCOPED_TRACE(row.name);
        QWidget* control = Control(row.name);
        ASSERT_NE(control, nullptr);
        // Each control must be a direct child of the window, not nested in another container, so
        // that its geometry is relative to the window.
        EXPECT_EQ(control->parentWidget(), &window);
        EXPECT_STREQ(control->metaObject()->className(), row.className);
        EXPECT_EQ(control->geometry(), FromTwips(row.left, row.top, row.width, row.height));
        EXPECT_EQ(control->font().family(), row.font.family);
        EXPECT_EQ(control->font().pointSizeF(), row.font.points);
        // Every control is bold, like the window itself.
        EXPECT_TRUE(control->font().bold());
        EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(row.caption));
    }
}

TEST_F(PelmoraForm, OptionsOnTheFormsGreyInWindowTextWithCom2Chosen)
{
    // The options are expected to keep the application's WindowText colour rather than a colour
    // set on the form.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    for (const char* name : {"Option1", "Option2"}) {
        SCOPED_TRACE(name);
        auto* option = Control<QRadioButton>(name);
        ASSERT_NE(option, nullptr);
        EXPECT_TRUE(option->autoFillBackground());
        EXPECT_EQ(option->palette().color(option->backgroundRole()), QColor(224, 224, 224));
        EXPECT_EQ(option->palette().color(option->foregroundRole()), windowText);
        ASSERT_NE(option->group(), nullptr);
        EXPECT_TRUE(option->group()->exclusive());
    }
    // Both options must share one exclusive group, so checking one unchecks the other.
    EXPECT_EQ(Control<QRadioButton>("Option1")->group(), Control<QRadioButton>("Option2")->group());
    EXPECT_FALSE(Control<QRadioButton>("Option1")->isChecked());
    EXPECT_TRUE(Control<QRadioButton>("Option2")->isChecked());
}

TEST_F(PelmoraForm, FocusChainFollowsTheTabIndexesAndPassesOverLabel1)
{
    EXPECT_EQ(Control("Label1")->focusPolicy(), Qt::NoFocus);
    std::vector<QString> chain;
    QWidget* widget = Control("Option1");
    // The do-while records Option1 before the loop test, then walks nextInFocusChain all the way
    // round back to it, skipping the window and any widget that takes no focus.
    do {
        if (widget->focusPolicy() != Qt::NoFocus && widget != &window) {
            chain.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != Control("Option1"));
    const std::vector<QString> expected = {"Option1", "Option2", "Command1"};
    EXPECT_EQ(chain, expected);
}

TEST_F(PelmoraForm, TabKeyAlternatesBetweenTheOptionGroupAndCommand1)
{
    window.show();
    // Key clicks only move focus in an active window, so the test waits until the window really is
    // active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Control("Command1")->setFocus(Qt::TabFocusReason);

    std::vector<QString> visited = {QApplication::focusWidget()->objectName()};
    // Four Tab presses give five entries, counting the starting Command1.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName());
    }
    // Qt makes an exclusive group one tab stop (arrows move inside it).
    const std::vector<QString> expected = {"Command1", "Option1", "Command1", "Option1", "Command1"};
    EXPECT_EQ(visited, expected);
    // Hides the window so that it does not stay shown or active into later tests.
    window.hide();
}

TEST_F(PelmoraForm, Timer1Waits1500MsForLoad)
{
    auto* timer1 = window.findChild<QTimer*>("Timer1");
    ASSERT_NE(timer1, nullptr);
    EXPECT_EQ(timer1->interval(), 1500);
    // The timer must not run before Load opens the port.
    EXPECT_FALSE(timer1->isActive()) << "no gate before the port is opened";
    window.Load();
    EXPECT_TRUE(timer1->isActive());
    EXPECT_FALSE(timer1->isSingleShot());
}

TEST_F(PelmoraForm, CzechCaptionHasItsGlyphsInTheResolvedFont)
{
    auto* command1 = Control<QPushButton>("Command1");
    ASSERT_NE(command1, nullptr);
    const QFontMetrics metrics(command1->font());
    // Checks each character of the Czech caption against the font Qt actually resolved; a failure
    // prints the code point in hex and the resolved family.
    for (const QChar c : command1->text()) {
        EXPECT_TRUE(metrics.inFont(c)) << "U+" << std::hex << int{c.unicode()} << " in "
                                       << QFontInfo(command1->font()).family().toStdString();
    }
}

} // namespace
} // namespace tests
