// SPDX-License-Identifier: GPL-3.0-or-later
// The history's plot, rendered: good readings in black where they belong,
// marked ones as red crosses apart from them, gates without a port on the
// time axis; also when the readings outnumber the plot's pixel columns.
#include "ui/HistoryPlot.h"
#include "meter/ReadingRecord.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace tests {
namespace {

using namespace std::chrono;
using meter::ReadingMethod;
using meter::ReadingRecord;

const QColor kBlack(0, 0, 0);
const QColor kMarkedRed(160, 0, 0);
const QColor kNoPortGrey(128, 128, 128);

const system_clock::time_point kStart = system_clock::time_point{} + days{20'000};

system_clock::time_point Gate(int n)
{
    return kStart + milliseconds{1500} * n;
}

void Add(ReadingRecord& record, int n, std::int32_t hz, ReadingMethod method = ReadingMethod::Sampled,
         bool marked = false)
{
    record.Add({Gate(n), meter::ComPort::COM2, {hz, method, {marked, marked ? "přerušeno" : ""}}});
}

/// True when a pixel of `colour` lies within `reach` pixels of `at`.
bool ColourNear(const QImage& image, QPointF at, const QColor& colour, int reach = 1)
{
    const int x0 = static_cast<int>(std::lround(at.x()));
    const int y0 = static_cast<int>(std::lround(at.y()));
    for (int y = y0 - reach; y <= y0 + reach; ++y) {
        for (int x = x0 - reach; x <= x0 + reach; ++x) {
            if (image.valid(x, y) && QColor(image.pixel(x, y)) == colour) {
                return true;
            }
        }
    }
    return false;
}

std::string Where(QPointF at)
{
    return "at " + std::to_string(at.x()) + ", " + std::to_string(at.y());
}

class PlotFixture : public ::testing::Test {
protected:
    ReadingRecord record{kStart};
    ui::HistoryPlot plot{record};

    QImage Render()
    {
        plot.resize(600, 300);
        plot.Refresh();
        return plot.grab().toImage();
    }
};

using HistoryPlotEach = PlotFixture;

TEST_F(HistoryPlotEach, DrawsEveryReadingWhereItBelongsAndMarkedOnesApartInRed)
{
    for (int n = 0; n < 10; ++n) {
        if (n == 4) {
            Add(record, n, 300, ReadingMethod::Sampled, true);
        } else if (n == 7) {
            Add(record, n, 0, ReadingMethod::NoPort, true);
        } else {
            Add(record, n, n % 2 == 0 ? 440 : 441);
        }
    }
    const QImage image = Render();
    for (const meter::RecordedReading& entry : record.Entries()) {
        const QPointF at = plot.PointOf(entry.time, entry.reading.hz);
        SCOPED_TRACE(std::to_string(entry.reading.hz) + " Hz " + Where(at));
        EXPECT_TRUE(plot.PlotArea().contains(at) || entry.reading.method == ReadingMethod::NoPort);
        switch (meter::ReadingStatistics::KindOf(entry.reading)) {
        case meter::ReadingStatistics::Kind::Good:
            EXPECT_TRUE(ColourNear(image, at, kBlack)) << "good reading not drawn";
            EXPECT_FALSE(ColourNear(image, at, kMarkedRed, 2)) << "good reading drawn as marked";
            break;
        case meter::ReadingStatistics::Kind::Marked:
            EXPECT_TRUE(ColourNear(image, at, kMarkedRed)) << "marked reading not drawn in red";
            EXPECT_FALSE(ColourNear(image, at, kBlack, 3)) << "the good line runs through the marked reading";
            break;
        case meter::ReadingStatistics::Kind::NoPort: {
            const QPointF tick(at.x(), plot.PlotArea().bottom() + 3);
            EXPECT_TRUE(ColourNear(image, tick, kNoPortGrey)) << "no tick on the time axis";
            break;
        }
        }
    }
    // The marked 300 Hz widens the axis; the good readings still part.
    EXPECT_GT(plot.PointOf(Gate(0), 440).y() - plot.PointOf(Gate(1), 441).y(), 0.5);
}

TEST_F(HistoryPlotEach, SaysWhenThereIsNothingYet)
{
    const QImage image = Render();
    EXPECT_EQ(plot.accessibleDescription(), QString::fromUtf8("Zatím žádný údaj."));
    const QPointF inside = plot.PlotArea().topLeft() + QPointF(plot.PlotArea().width() / 4, 5);
    EXPECT_EQ(QColor(image.pixel(inside.toPoint())), QColor(Qt::white)) << "no data drawn";
}

TEST_F(HistoryPlotEach, ShowsWhereTheStatisticsWereStartedAfresh)
{
    for (int n = 0; n < 10; ++n) {
        Add(record, n, 440);
    }
    const QImage before = Render();
    record.RestartStatistics(Gate(5) - milliseconds{750});
    const QImage after = Render();
    const double x = plot.PointOf(Gate(5) - milliseconds{750}, 0).x();
    int changed = 0;
    for (int y = static_cast<int>(plot.PlotArea().top()) + 2;
         y < static_cast<int>(plot.PlotArea().bottom()) - 2; ++y) {
        changed += before.pixel(static_cast<int>(x), y) != after.pixel(static_cast<int>(x), y) ? 1 : 0;
    }
    EXPECT_GT(changed, static_cast<int>(plot.PlotArea().height()) / 3) << "no restart line at x " << x;
}

using HistoryPlotColumns = PlotFixture;

TEST_F(HistoryPlotColumns, AnHourOfReadingsFillsEachColumnWithItsSpan)
{
    constexpr int kHour = 2400; // one reading every 1.5 s
    for (int n = 0; n < kHour; ++n) {
        if (n == kHour / 2) {
            Add(record, n, 100, ReadingMethod::Sampled, true);
        } else {
            Add(record, n, n % 2 == 0 ? 400 : 500);
        }
    }
    const QImage image = Render();
    ASSERT_GT(static_cast<double>(kHour), plot.PlotArea().width()) << "not the many-readings case";
    for (int n = 0; n < kHour; n += 97) {
        if (n == kHour / 2) {
            continue;
        }
        for (const std::int32_t hz : {400, 450, 500}) {
            const QPointF at = plot.PointOf(Gate(n), hz);
            EXPECT_TRUE(ColourNear(image, at, kBlack)) << "gate " << n << ", " << hz << " Hz " << Where(at);
        }
    }
    const QPointF marked = plot.PointOf(Gate(kHour / 2), 100);
    EXPECT_TRUE(ColourNear(image, marked, kMarkedRed)) << Where(marked);
    EXPECT_FALSE(ColourNear(image, plot.PointOf(Gate(kHour / 2), 300), kBlack, 0))
        << "the good readings' span reaches down to the marked one";
}

} // namespace
} // namespace tests
