// SPDX-License-Identifier: GPL-3.0-or-later
// The reading as the window shows it: all of a reading that does not fit its
// label, a long precise value too (in a smaller size of the label's font; the
// box and the font stay), and a tooltip open on the reading that always tells
// the story of the reading beside it.
#include "tests/ui/OwnConfig.h"
#include "tests/ui/PelmoraFixture.h"
#include "ui/history/ReadingHistory.h"
#include "ui/history/ReadingMenu.h"
#include "ui/window/FittedReading.h"

#include <QFontMetricsF>
#include <QImage>
#include <QToolTip>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace tests {
namespace {

/// The columns of `image` that hold anything but the colour of its corner.
std::pair<int, int> InkColumns(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

using PelmoraReadingFit = PelmoraFixture;

TEST_F(PelmoraReadingFit, ReadingsTooLongForTheLabelShowWholeInASmallerSize)
{
    auto* fitted = label1->findChild<ui::window::FittedReading*>();
    ASSERT_NE(fitted, nullptr);
    const QFont formFont = label1->font();
    const QRect formBox = label1->geometry();
    for (const char* reading : {" 1000000 Hz", " 123456789 Hz", " 2147483647 Hz", "-2147483648 Hz"}) {
        SCOPED_TRACE(reading);
        label1->setText(QString::fromLatin1(reading));
        ASSERT_GT(QFontMetricsF(formFont).horizontalAdvance(label1->text()), label1->width())
            << "no case: the label's own font fits it";
        const QFont drawn = fitted->DrawnFont();
        EXPECT_LT(drawn.pointSizeF(), formFont.pointSizeF());
        EXPECT_EQ(drawn.family(), formFont.family());
        EXPECT_LE(QFontMetricsF(drawn).horizontalAdvance(label1->text()), label1->contentsRect().width());
        // Drawn whole: the ink ends before the box does (a cut reading runs
        // into its edge), and is not shrunk to a smudge.
        const auto [first, last] = InkColumns(label1->grab().toImage());
        EXPECT_LT(last, label1->width() - 1) << "the reading runs into the label's edge";
        EXPECT_GT(last - first, label1->width() / 2);
        EXPECT_EQ(label1->font(), formFont) << "the label's font changed";
        EXPECT_EQ(label1->geometry(), formBox) << "the label's box changed";
    }
}

TEST_F(PelmoraReadingFit, ReadingsThatFitAreDrawnByTheLabelAsEver)
{
    auto* fitted = label1->findChild<ui::window::FittedReading*>();
    ASSERT_NE(fitted, nullptr);
    for (const char* reading : {"Hz", " 0 Hz", " 440 Hz", " 99999 Hz"}) {
        SCOPED_TRACE(reading);
        label1->setText(QString::fromLatin1(reading));
        const QImage drawn = label1->grab().toImage();
        label1->removeEventFilter(fitted);
        const QImage plain = label1->grab().toImage();
        label1->installEventFilter(fitted);
        EXPECT_EQ(drawn, plain);
    }
}

/// A window of its own configuration folder, where the user chose to see
/// the precise value.
class PreciseShownFixture : private OwnConfig, public PelmoraFixture {};
using PelmoraPreciseReadingFit = PreciseShownFixture;

// A precise value timed to the nanosecond is the longest a reading gets.
TEST_F(PelmoraPreciseReadingFit, ALongPreciseValueShowsWholeInASmallerSize)
{
    timer1->stop();
    window.findChild<ui::history::ReadingHistory*>()->Menu().ShowPrecise(true);
    auto* fitted = label1->findChild<ui::window::FittedReading*>();
    ASSERT_NE(fitted, nullptr);
    const QFont formFont = label1->font();
    readings::Reading reading{1'000'000, readings::ReadingMethod::Counted, {}};
    reading.precise = readings::PreciseFrequency{1'000'000.5, 1e-9};
    window.ShowReading(reading);
    ASSERT_EQ(label1->text(), QString::fromUtf8(" 1000000,500000000 Hz"));
    EXPECT_LT(fitted->DrawnFont().pointSizeF(), formFont.pointSizeF());
    EXPECT_LE(QFontMetricsF(fitted->DrawnFont()).horizontalAdvance(label1->text()),
              label1->contentsRect().width());
    const auto [first, last] = InkColumns(label1->grab().toImage());
    EXPECT_LT(last, label1->width() - 1) << "the reading runs into the label's edge";
    EXPECT_GT(last - first, label1->width() / 2);
}

using PelmoraToolTip = PelmoraFixture;

// A tooltip opened on one reading and left open while the next gates end
// tells the story of the reading shown beside it, not of the one it opened on.
TEST_F(PelmoraToolTip, AnOpenToolTipFollowsTheReading)
{
    timer1->stop();
    const auto runGate = [this] { GateRunner::FromTimer([this] { window.Timer1Timer(); }); };
    const auto samplesClock = port.clock;
    runGate();
    const QString good = label1->toolTip();
    ASSERT_FALSE(good.isEmpty());
    QToolTip::showText(label1->mapToGlobal(label1->rect().center()), good, label1);
    ASSERT_TRUE(QToolTip::isVisible());

    // The gate's thread is away for 50 ms at sample 500: a marked reading.
    port.clock = [this] {
        const int n = port.sample();
        return static_cast<binding::ElapsedMs>(n < 500 ? n : n + 50);
    };
    runGate();
    ASSERT_NE(label1->toolTip(), good);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), label1->toolTip()) << "the open tooltip tells the previous reading's story";

    port.clock = samplesClock;
    runGate();
    EXPECT_EQ(label1->toolTip(), good);
    EXPECT_EQ(QToolTip::text(), good) << "the open tooltip tells the previous reading's story";
    EXPECT_TRUE(label1->accessibleDescription().endsWith(good));
    QToolTip::hideText();
}

} // namespace
} // namespace tests
