// SPDX-License-Identifier: GPL-3.0-or-later
// The history window at its first size, in Czech and in English: every
// caption and value of its statistics whole, the second port's column, the
// record's count and the span's box included, beside the plot where the
// screen has room for both, else beneath it with a scroll bar that reaches
// each. Run also on a large screen at 200 % (QT_SCALE_FACTOR=2).
#include "readings/ReadingRecord.h"
#include "tests/support/UserLocale.h"
#include "ui/history/HistoryWindow.h"
#include "ui/start/Translation.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tests {
namespace {

using namespace std::chrono;
using readings::ComPort;

class HistoryWindowFirstSize : public ::testing::TestWithParam<const char*> {};

/// Whether all of `widget` shows in its window, nothing of it clipped.
bool Whole(const QWidget& widget)
{
    return widget.visibleRegion() == QRegion(widget.rect());
}

TEST_P(HistoryWindowFirstSize, ShowsEveryCaptionAndValueWhole)
{
    const UserLocale locale(GetParam());
    ui::start::Translation translation(ui::start::Translation::Folder());
    translation.Install();
    const auto start = system_clock::now() - hours(1);
    readings::ReadingRecord record(start);
    // The widest values: 100 kHz beside 440 Hz, marked readings, many of them.
    for (int n = 0; n < 2000; ++n) {
        const bool com1 = n % 2 == 0;
        record.Add({start + milliseconds(1500) * n,
                    com1 ? ComPort::COM1 : ComPort::COM2,
                    {com1 ? 100'000 + n % 3 : 440, readings::ReadingMethod::Counted, {n % 7 == 0, "x"}}});
    }
    QWidget owner;
    ui::history::HistoryWindow window(record, owner);
    window.SetRecordProblem(QStringLiteral("Záznam nelze zapsat: disk je plný."));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* panel = scroll->widget();
    const QSize screen = window.screen()->availableGeometry().size();
    // A screen of at least 1200 x 700 (logical pixels) holds all of it
    // beside the plot: nothing may scroll there.
    const bool roomForAll = screen.width() >= 1200 && screen.height() >= 700;
    int checked = 0;
    for (QWidget* shown : panel->findChildren<QWidget*>()) {
        if (!shown->isVisible() ||
            (qobject_cast<QLabel*>(shown) == nullptr && qobject_cast<QComboBox*>(shown) == nullptr)) {
            continue;
        }
        ++checked;
        const std::string name =
            (shown->objectName() + u' ' + shown->property("text").toString()).toStdString();
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << name << ": cut";
        EXPECT_TRUE(panel->rect().contains(QRect(shown->mapTo(panel, QPoint()), shown->size()))) << name;
        if (roomForAll) {
            EXPECT_TRUE(Whole(*shown)) << name << ": not all of it shows";
        }
    }
    EXPECT_GE(checked, 25) << "captions and values of two ports";
    if (!roomForAll) {
        // Beneath the plot: what does not show is reached by scrolling.
        EXPECT_TRUE(panel->height() <= scroll->viewport()->height() ||
                    scroll->verticalScrollBar()->isVisible());
        EXPECT_TRUE(panel->width() <= scroll->viewport()->width() ||
                    scroll->horizontalScrollBar()->isVisible());
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        EXPECT_TRUE(Whole(*button)) << button->text().toStdString();
        EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, HistoryWindowFirstSize, ::testing::Values("cs_CZ.UTF-8", "en_US.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& locale) {
                             return std::string(locale.param).substr(0, 2);
                         });

} // namespace
} // namespace tests
