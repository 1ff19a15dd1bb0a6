// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a desktop user meets it beyond the form itself: its text
// under a dark theme, the keyboard, and what a screen reader is told.
#include "tests/ui/GateRunner.h"
#include "tests/ui/PelmoraFixture.h"
#include "tests/ui/ScriptedPort.h"
#include "ui/window/Pelmora.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tests {
namespace {

const QColor kFormGrey(224, 224, 224);

double Luminance(QRgb rgb)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// A dark theme's palette (dark window and buttons, light button text) with
/// the given window-text colour; restores the application's palette when it
/// goes.
class SystemPalette {
public:
    explicit SystemPalette(const QColor& windowText) : saved_(QApplication::palette())
    {
        QPalette dark(QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, windowText);
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Base, QColor(42, 42, 42));
        QApplication::setPalette(dark);
    }
    ~SystemPalette() { QApplication::setPalette(saved_); }
    SystemPalette(const SystemPalette&) = delete;
    SystemPalette& operator=(const SystemPalette&) = delete;

private:
    QPalette saved_;
};

/// The rectangle of `control`'s text within the window.
QRect TextAreaOf(const QWidget& control)
{
    if (const auto* option = qobject_cast<const QRadioButton*>(&control)) {
        QStyleOptionButton style;
        style.initFrom(option);
        style.text = option->text();
        const QRect contents =
            option->style()->subElementRect(QStyle::SE_RadioButtonContents, &style, option);
        return contents.translated(control.pos());
    }
    return control.geometry();
}

/// Of the window as drawn, the pixel in `area` that stands out most from the
/// form's grey: the text's own colour where the text has solid strokes.
QRgb InkIn(const QImage& image, const QRect& area)
{
    QRgb ink = kFormGrey.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (Contrast(pixel, kFormGrey.rgb()) > Contrast(ink, kFormGrey.rgb())) {
                ink = pixel;
            }
        }
    }
    return ink;
}

std::string Hex(QRgb rgb)
{
    return QColor(rgb).name().toStdString();
}

struct ThemeCase {
    QColor windowText;
    QColor drawn; ///< the text's colour on the grey
};

TEST(PelmoraDarkTheme, TextOnTheGreyReadsWithTheSystemsColourOrElseInBlack)
{
    const std::vector<ThemeCase> cases = {
        {Qt::white, Qt::black},                   // 1.3:1 on the grey
        {QColor(192, 192, 192), Qt::black},       // light grey
        {QColor(120, 120, 120), Qt::black},       // 3.3:1, still too faint
        {QColor(32, 32, 32), QColor(32, 32, 32)}, // dark text reads well
        {QColor(0, 0, 128), QColor(0, 0, 128)},   // so does navy
        {QColor(160, 0, 0), QColor(160, 0, 0)},   // and a dark red (5.5:1)
    };
    for (const ThemeCase& c : cases) {
        SCOPED_TRACE("window text " + c.windowText.name().toStdString());
        SystemPalette theme(c.windowText);
        ScriptedPort port;
        ui::window::Pelmora window(port, [] {});
        const QImage image = window.grab().toImage();
        // The window's dpr is 1 offscreen: image pixels are window pixels.
        ASSERT_EQ(image.size(), window.size());
        EXPECT_EQ(QColor(image.pixel(2, 2)), kFormGrey) << "the form keeps its grey";
        for (const char* name : {"Label1", "Option1", "Option2"}) {
            SCOPED_TRACE(name);
            const QRgb ink = InkIn(image, TextAreaOf(*window.findChild<QWidget*>(name)));
            EXPECT_GE(Contrast(ink, kFormGrey.rgb()), 4.5) << Hex(ink);
            EXPECT_EQ(QColor(ink), c.drawn) << Hex(ink);
        }
    }
}

TEST(PelmoraDarkTheme, FollowsAChangeOfTheSystemsColours)
{
    ScriptedPort port;
    ui::window::Pelmora window(port, [] {});
    auto* label1 = window.findChild<QLabel*>("Label1");
    const QColor before = label1->palette().color(label1->foregroundRole());
    {
        SystemPalette theme(Qt::white);
        EXPECT_EQ(InkIn(window.grab().toImage(), label1->geometry()), QColor(Qt::black).rgb());
    }
    EXPECT_EQ(label1->palette().color(label1->foregroundRole()), before) << "back to the light theme's";
}

/// A loaded window, shown and active, as the user finds it.
class PelmoraKeyboard : public PelmoraFixture {
protected:
    void SetUp() override
    {
        PelmoraFixture::SetUp();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { window.hide(); }
};

TEST_F(PelmoraKeyboard, OpensWithAVisibleFocusOnTheChosenOption)
{
    ASSERT_EQ(QApplication::focusWidget(), option2);
    const QRect area = option2->geometry();
    const QImage focused = window.grab(area).toImage();
    command1->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = window.grab(area).toImage();
    EXPECT_NE(focused, unfocused) << "no focus frame drawn around COM2";
}

TEST_F(PelmoraKeyboard, ArrowsMoveTheChoiceWithinTheOptionGroup)
{
    const std::size_t mark = port.calls.size();
    QTest::keyClick(option2, Qt::Key_Left);
    EXPECT_TRUE(option1->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), option1);
    QTest::keyClick(option1, Qt::Key_Right);
    EXPECT_TRUE(option2->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), option2);

    const Calls calls = CallsSince(port, mark);
    const auto opened = [&calls](const std::string& com) {
        return std::count(calls.begin(), calls.end(), "OPENCOM " + com + ",9600,N,8,1 -> 1");
    };
    EXPECT_EQ(opened("COM1"), 1);
    EXPECT_EQ(opened("COM2"), 1);
}

// Each key in a window of its own: the first press ends the program, and a
// program that has ended releases nothing more.
class PelmoraEndKey : public PelmoraKeyboard, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(PelmoraEndKey, PressesTheEndButton)
{
    const std::size_t mark = port.calls.size();
    command1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(command1, GetParam());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(CallsSince(port, mark), kRelease);
}

INSTANTIATE_TEST_SUITE_P(SpaceReturnAndEnter, PelmoraEndKey,
                         ::testing::Values(Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter));

using PelmoraScreenReader = PelmoraFixture;

QString AccessibleText(QObject* object, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(text) : QStringLiteral("<no accessible interface>");
}

TEST_F(PelmoraScreenReader, WindowIsNamedAfterTheProgram)
{
    EXPECT_EQ(AccessibleText(&window, QAccessible::Name), "PLOSTERA");
}

TEST_F(PelmoraScreenReader, ReadingIsReadWithoutItsLeadingSpaceAndSaysWhatItIs)
{
    EXPECT_EQ(AccessibleText(label1, QAccessible::Name), "Hz");
    GateRunner::FromTimer([this] { window.Timer1Timer(); });
    ASSERT_EQ(label1->text(), " 250 Hz");
    // The name is the reading without its space; a mark, where the scripted
    // gate earns one, follows after a comma.
    EXPECT_EQ(AccessibleText(label1, QAccessible::Name).section(u',', 0, 0), "250 Hz");
    const QString description = AccessibleText(label1, QAccessible::Description);
    EXPECT_TRUE(description.contains("CTS")) << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromUtf8("Kmitočet"))) << description.toStdString();
}

TEST_F(PelmoraScreenReader, EveryControlIsAnnouncedByItsCaptionAndKind)
{
    struct Row {
        QWidget* control;
        QString name;
        QAccessible::Role role;
    };
    const std::vector<Row> rows = {
        {option1, "COM1", QAccessible::RadioButton},
        {option2, "COM2", QAccessible::RadioButton},
        {command1, QString::fromUtf8("Konec měření"), QAccessible::Button},
    };
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QAccessibleInterface* child = QAccessible::queryAccessibleInterface(row.control);
        ASSERT_NE(child, nullptr);
        EXPECT_GE(face->indexOfChild(child), 0) << "not among the window's children";
        EXPECT_EQ(child->text(QAccessible::Name), row.name);
        EXPECT_EQ(child->role(), row.role);
        EXPECT_TRUE(child->state().focusable);
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(option2)->state().checked);
}

} // namespace
} // namespace tests
