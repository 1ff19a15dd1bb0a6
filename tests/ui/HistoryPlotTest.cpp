// SPDX-License-Identifier: GPL-3.0-or-later
// The history's plot: one line of good readings per port, marked readings
// and gates without a port apart, a frequency scale that follows the good
// readings only, round ticks on both axes with the zone named, every reading
// inside the plot, zoom and pan and the way back; also with a day of readings.
#include "ui/history/HistoryPlot.h"
#include "readings/ReadingRecord.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono;
using readings::ComPort;
using readings::ReadingMethod;
using readings::ReadingRecord;

const system_clock::time_point kStart = system_clock::time_point{} + days{20'000} + hours{9} + seconds{7};

// Gate n is kStart plus 1.5 s per step, so Gate(40) is 60 s after Gate(0), and skipping numbers
// leaves a gap in time between readings.
system_clock::time_point Gate(int n)
{
    return kStart + milliseconds{1500} * n;
}

// Gives the plot's x unit, milliseconds since the epoch as a double, so a drawn point's x() can be
// compared with a gate's time directly.
double MsOf(system_clock::time_point time)
{
    return static_cast<double>(duration_cast<milliseconds>(time.time_since_epoch()).count());
}

// Appends one reading at gate n, on COM2 and counted unless told otherwise; a marked reading
// carries a note for the pointer to show, and an unmarked one an empty note.
void Add(ReadingRecord& record, int n, std::int32_t hz, ComPort port = ComPort::COM2, bool marked = false,
         ReadingMethod method = ReadingMethod::Counted)
{
    record.Add({Gate(n), port, {hz, method, {marked, marked ? "přerušeno" : ""}}});
}

// On an empty series this returns +infinity, and HighestY returns -infinity, so a comparison with
// a real frequency fails instead of passing by chance.
double LowestY(const QXYSeries& series)
{
    double lowest = INFINITY;
    for (const QPointF& point : series.points()) {
        lowest = std::min(lowest, point.y());
    }
    return lowest;
}

double HighestY(const QXYSeries& series)
{
    double highest = -INFINITY;
    for (const QPointF& point : series.points()) {
        highest = std::max(highest, point.y());
    }
    return highest;
}

// True when step is 1, 2 or 5 times a power of ten. For example, 0.02 has log10 about -1.699, so
// floor gives -2, power 0.01 and factor 2, which is round; 0.03 gives factor 3, which is not. The
// 1e-9 nudge keeps an exact power whose log10 comes out a hair under the integer from dropping a
// decade and giving factor 10.
bool IsRoundStep(double step)
{
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / power;
    return std::abs(factor - 1) < 1e-9 || std::abs(factor - 2) < 1e-9 || std::abs(factor - 5) < 1e-9;
}

// False both when the series has no legend marker and when its marker is hidden; markers() takes a
// non-const series pointer, hence the cast.
bool LegendShows(const QChart& chart, const QAbstractSeries& series)
{
    const QList<QLegendMarker*> markers = chart.legend()->markers(const_cast<QAbstractSeries*>(&series));
    return !markers.isEmpty() && markers.front()->isVisible();
}

// The plot is declared after the record it is built on, so it is constructed after it and
// destroyed before it.
class PlotFixture : public ::testing::Test {
protected:
    ReadingRecord record{kStart};
    ui::history::HistoryPlot plot{record};

    // The size is set before the window is shown and exposed, so that Refresh lays the readings
    // out for the real plot area; processEvents then lets the chart finish its layout before any
    // geometry is read.
    void Show(int width = 600, int height = 300)
    {
        plot.resize(width, height);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        plot.Refresh();
        QCoreApplication::processEvents();
    }

    // Maps the chart's plot area from chart to scene to view coordinates, the coordinates in which
    // PointOf's results and the mouse events of these tests are compared.
    QRectF Area() const
    {
        const QRectF area = plot.chart()->plotArea();
        return QRectF(plot.mapFromScene(plot.chart()->mapToScene(area.topLeft())),
                      plot.mapFromScene(plot.chart()->mapToScene(area.bottomRight())));
    }
};

using HistoryPlotSeries = PlotFixture;

// COM2 has gates 0 to 5 at 1000 or 1001 Hz, and gate 6 is the first COM1 reading and is marked.
// Gates 7 to 9 are COM1 at 50 Hz, and gate 10 is a portless gate. The marked reading and the
// portless gate must be left off both good lines.
TEST_F(HistoryPlotSeries, KeepsEachPortsGoodReadingsOnItsOwnLineAndMarkedOnesAndPortlessGatesApart)
{
    for (int n = 0; n < 6; ++n) {
        Add(record, n, 1000 + n % 2, ComPort::COM2);
    }
    Add(record, 6, 620, ComPort::COM1, true); // the gate of the switch
    for (int n = 7; n < 10; ++n) {
        Add(record, n, 50, ComPort::COM1);
    }
    Add(record, 10, 0, ComPort::COM1, true, ReadingMethod::NoPort);
    Show();

    EXPECT_EQ(plot.GoodSeries(ComPort::COM2).count(), 6);
    EXPECT_EQ(plot.GoodSeries(ComPort::COM1).count(), 3);
    // 50 is the highest value only if none of COM2's 1000 Hz readings joined COM1's line; the next
    // check is the mirror of this one.
    EXPECT_EQ(HighestY(plot.GoodSeries(ComPort::COM1)), 50) << "a COM2 reading on COM1's line";
    EXPECT_EQ(LowestY(plot.GoodSeries(ComPort::COM2)), 1000) << "a COM1 reading on COM2's line";
    ASSERT_EQ(plot.MarkedSeries().count(), 1);
    EXPECT_EQ(plot.MarkedSeries().at(0).x(), MsOf(Gate(6)));
    ASSERT_EQ(plot.NoPortSeries().count(), 1);
    EXPECT_EQ(plot.NoPortSeries().at(0).x(), MsOf(Gate(10)));
    // The good readings go down to 50 Hz, so the portless gate is drawn below all of them.
    EXPECT_LT(plot.NoPortSeries().at(0).y(), 50) << "a gate without a port stands at the foot of the plot";
    for (const QAbstractSeries* series : {static_cast<QAbstractSeries*>(&plot.GoodSeries(ComPort::COM2)),
                                          static_cast<QAbstractSeries*>(&plot.GoodSeries(ComPort::COM1)),
                                          static_cast<QAbstractSeries*>(&plot.MarkedSeries()),
                                          static_cast<QAbstractSeries*>(&plot.NoPortSeries())}) {
        EXPECT_TRUE(LegendShows(*plot.chart(), *series)) << series->name().toStdString();
    }
    // The restart line has no points here, and its legend entry must not show until a restart
    // exists.
    EXPECT_FALSE(LegendShows(*plot.chart(), plot.RestartLine())) << "no restart, nothing in the legend";
}

// Adds an unmarked COM2 reading whose whole count is hz, with a precise frequency known to
// ±within, 2 mHz unless told otherwise.
void AddPrecise(ReadingRecord& record, int n, std::int32_t hz, double precise, double within = 0.002)
{
    readings::Reading reading{hz, ReadingMethod::Counted, {}};
    reading.precise = readings::PreciseFrequency{precise, within};
    record.Add({Gate(n), ComPort::COM2, reading});
}

// The mains watched to the millihertz: each reading is drawn at its precise
// value, the scale's ticks fall on round millihertz, and the pointer reads
// the value with its ±.
TEST_F(HistoryPlotSeries, DrawsAndReadsThePreciseValueWhereThereIsOne)
{
    // These values span 49.995 to 50.012, which is 0.017 Hz, far less than one whole hertz.
    const double values[] = {50.003, 49.998, 50.012, 50.001, 49.995, 50.007};
    for (int n = 0; n < 6; ++n) {
        AddPrecise(record, n, 50, values[n]);
    }
    Show(800, 400);
    const QLineSeries& line = plot.GoodSeries(ComPort::COM2);
    ASSERT_EQ(line.count(), 6);
    for (int n = 0; n < 6; ++n) {
        EXPECT_DOUBLE_EQ(line.at(n).y(), values[n]) << "the count drawn in place of the precise value";
    }
    const QValueAxis& axis = plot.FrequencyAxis();
    const double step = axis.tickInterval();
    EXPECT_TRUE(IsRoundStep(step)) << step;
    EXPECT_LT(step, 0.1) << "the millihertz squashed into a scale of whole hertz";
    EXPECT_GE(step, 0.001) << "ticks finer than the readings are known";
    EXPECT_LE(axis.min(), 49.995);
    EXPECT_GE(axis.max(), 50.012);
    // The scale is allowed the span plus at most about two ticks of margin, so the readings fill
    // the plot.
    EXPECT_LT(axis.max() - axis.min(), 0.017 + 2.2 * step);
    EXPECT_EQ(axis.labelFormat(), QStringLiteral("%.3f Hz"));

    // PointOf places gate 2's precise value on screen, and ReadingAt reads back the text under
    // that pixel; the expected text uses a decimal comma and gives the value with its ±.
    const QString read = plot.ReadingAt(plot.PointOf(Gate(2), 50.012));
    EXPECT_TRUE(read.startsWith(QString::fromUtf8("COM2: 50,012 ± 0,002 Hz\n"))) << read.toStdString();
    EXPECT_EQ(plot.accessibleDescription(), QString::fromUtf8("6 údajů, poslední 50,007 Hz."));
}

// Counts and precise values side by side: the whole counts stay where they
// are, and the ticks go no finer than the finest value is known.
TEST_F(HistoryPlotSeries, ACountBesideAPreciseValueKeepsItsPlace)
{
    // The counts are 10 Hz and 11 Hz, and between them sits a precise 10.7 Hz known to ±0.04; the
    // counts must be drawn at their whole values, not moved.
    Add(record, 0, 10);
    AddPrecise(record, 1, 11, 10.7, 0.04);
    Add(record, 2, 11);
    Show();
    const QLineSeries& line = plot.GoodSeries(ComPort::COM2);
    ASSERT_EQ(line.count(), 3);
    EXPECT_EQ(line.at(0).y(), 10);
    EXPECT_DOUBLE_EQ(line.at(1).y(), 10.7);
    EXPECT_EQ(line.at(2).y(), 11);
    // The finest value is known only to 0.04 Hz, so the ticks may not go below 0.01 Hz.
    EXPECT_GE(plot.FrequencyAxis().tickInterval(), 0.01);
    const QString count = plot.ReadingAt(plot.PointOf(Gate(0), 10));
    EXPECT_TRUE(count.startsWith(QStringLiteral("COM2: 10 Hz\n"))) << count.toStdString();
    const QString precise = plot.ReadingAt(plot.PointOf(Gate(1), 10.7));
    // The precise value is shown to two decimals, the same as its ±0.04, while the count above is
    // shown with no decimals.
    EXPECT_TRUE(precise.startsWith(QString::fromUtf8("COM2: 10,70 ± 0,04 Hz\n"))) << precise.toStdString();
}

// With an empty record the plot still gives a description, and both series are empty.
TEST_F(HistoryPlotSeries, SaysWhenThereIsNothingYet)
{
    Show();
    EXPECT_EQ(plot.accessibleDescription(), QString::fromUtf8("Zatím žádné údaje."));
    EXPECT_EQ(plot.GoodSeries(ComPort::COM2).count(), 0);
    EXPECT_EQ(plot.MarkedSeries().count(), 0);
}

// The restart falls 700 ms after gate 4, between gates 4 and 5. It is drawn as a two-point series
// whose first point is at the restart's time, and it then gets a legend entry.
TEST_F(HistoryPlotSeries, ShowsWhereTheStatisticsWereStartedAfresh)
{
    for (int n = 0; n < 8; ++n) {
        Add(record, n, 440);
    }
    record.RestartStatistics(Gate(4) + milliseconds{700});
    Show();
    ASSERT_EQ(plot.RestartLine().count(), 2);
    EXPECT_EQ(plot.RestartLine().at(0).x(), MsOf(Gate(4) + milliseconds{700}));
    EXPECT_TRUE(LegendShows(*plot.chart(), plot.RestartLine()));
}

// Twenty COM1 readings at 100 kHz are followed by one marked 12 Hz reading, so far below the scale
// that it is drawn at the edge, not at its own value.
TEST_F(HistoryPlotSeries, ThePointerReadsTheReadingUnderItAMarkedOneAtTheEdgeToo)
{
    for (int n = 0; n < 20; ++n) {
        Add(record, n, 100'000, ComPort::COM1);
    }
    Add(record, 20, 12, ComPort::COM1, true); // far below: drawn at the edge
    Show(800, 400);
    const QString good = plot.ReadingAt(plot.PointOf(Gate(5), 100'000));
    EXPECT_TRUE(good.startsWith(QStringLiteral("COM1: 100"))) << good.toStdString();
    // The \D lets the separator between the thousands be any non-digit character, such as a space,
    // a no-break space or a dot.
    EXPECT_TRUE(good.contains(QRegularExpression(QStringLiteral("^COM1: 100\\D000 Hz\n"))))
        << "grouped by thousands: " << good.toStdString();

    ASSERT_EQ(plot.MarkedSeries().count(), 1);
    const QPointF edge = plot.MarkedSeries().at(0);
    // The pointer goes where the marked point is drawn, edge.y(), not at 12 Hz, and must still
    // read the true 12 Hz and its note.
    const QString marked = plot.ReadingAt(plot.PointOf(Gate(20), edge.y()));
    EXPECT_TRUE(marked.startsWith(QStringLiteral("COM1: 12 Hz"))) << marked.toStdString();
    EXPECT_TRUE(marked.contains(QStringLiteral("přerušeno"))) << "why it is marked: " << marked.toStdString();

    // (2, 2) lies near the view's corner, outside the plot area, so nothing is read there.
    EXPECT_EQ(plot.ReadingAt(QPointF(2, 2)), QString()) << "nothing there";
}

/// The time spans of a port's unbroken lines, first and last reading's.
std::vector<std::pair<double, double>> StretchesOf(const ui::history::HistoryPlot& plot, ComPort port)
{
    // Empty stretches are skipped, so only stretches with points count toward the expected spans.
    std::vector<std::pair<double, double>> spans;
    for (const QLineSeries* stretch : plot.Stretches(port)) {
        if (stretch->count() > 0) {
            spans.emplace_back(stretch->at(0).x(), stretch->at(stretch->count() - 1).x());
        }
    }
    return spans;
}

// COM2 reads at gates 0 to 9 and COM1 at 10 to 14, then COM2 again at 15 to 19. After a gap COM2
// reads at 40 to 49, so COM2 needs three lines and COM1 one.
TEST_F(HistoryPlotSeries, ALineBreaksWhereTheOtherPortWasMeasuredAndBetweenRuns)
{
    for (int n = 0; n < 10; ++n) {
        Add(record, n, 440);
    }
    for (int n = 10; n < 15; ++n) {
        Add(record, n, 50, ComPort::COM1);
    }
    for (int n = 15; n < 20; ++n) {
        Add(record, n, 440);
    }
    // The gap from gate 19 to gate 40 is 21 steps of 1.5 s, 31.5 s with no reading.
    for (int n = 40; n < 50; ++n) { // a later run, after half a minute without one
        Add(record, n, 441);
    }
    // The same record is drawn at 800 px, where each reading gets its own point, and at 200 px,
    // where readings are thinned. The stretch ends must be the exact first and last times either
    // way.
    for (const auto& [width, each] : {std::pair{800, true}, std::pair{200, false}}) {
        Show(width, 300);
        EXPECT_EQ(StretchesOf(plot, ComPort::COM2),
                  (std::vector<std::pair<double, double>>{{MsOf(Gate(0)), MsOf(Gate(9))},
                                                          {MsOf(Gate(15)), MsOf(Gate(19))},
                                                          {MsOf(Gate(40)), MsOf(Gate(49))}}))
            << (each ? "each reading drawn" : "readings denser than pixels");
        EXPECT_EQ(StretchesOf(plot, ComPort::COM1),
                  (std::vector<std::pair<double, double>>{{MsOf(Gate(10)), MsOf(Gate(14))}}));
    }
}

// The legend marker stands for the whole port, so hiding it must hide every stretch as well as the
// series.
TEST_F(HistoryPlotSeries, ALegendEntryHidesItsSeriesAndShowsItAgain)
{
    for (int n = 0; n < 20; ++n) {
        Add(record, n, 440);
    }
    Show();
    QLineSeries& line = plot.GoodSeries(ComPort::COM2);
    const QList<QLegendMarker*> markers = plot.chart()->legend()->markers(&line);
    ASSERT_EQ(markers.size(), 1);
    // Emitting the marker's clicked signal directly has the same effect as a click on the legend
    // entry.
    emit markers.front()->clicked();
    EXPECT_FALSE(line.isVisible());
    for (const QLineSeries* stretch : plot.Stretches(ComPort::COM2)) {
        EXPECT_FALSE(stretch->isVisible()) << "the line drawn still";
    }
    EXPECT_TRUE(markers.front()->isVisible()) << "the entry stays, to show it again";
    // A hidden line must not answer the pointer, even exactly over one of its readings.
    EXPECT_EQ(plot.ReadingAt(plot.PointOf(Gate(5), 440)), QString()) << "a hidden line reads nothing";
    emit markers.front()->clicked();
    EXPECT_TRUE(line.isVisible());
}

using HistoryPlotScale = PlotFixture;

/// Good readings between `low` and `high`, and one marked reading far below.
struct ScaleCase {
    // The lowest good reading.
    std::int32_t low;
    // The highest good reading.
    std::int32_t high;
    // The marked reading, expected at or below low.
    std::int32_t marked;
};

class HistoryPlotScales : public PlotFixture, public ::testing::WithParamInterface<ScaleCase> {};

// The good readings alternate low and high over gates 0 to 19. Gate 20 is marked, and gate 21 is
// high again, so the marked reading is not the last one.
TEST_P(HistoryPlotScales, FollowTheGoodReadingsWithRoundTicksAndDrawAMarkedOneAtTheEdge)
{
    const ScaleCase c = GetParam();
    for (int n = 0; n < 20; ++n) {
        Add(record, n, n % 2 == 0 ? c.low : c.high);
    }
    Add(record, 20, c.marked, ComPort::COM2, true);
    Add(record, 21, c.high);
    Show();

    const QValueAxis& axis = plot.FrequencyAxis();
    const double step = axis.tickInterval();
    EXPECT_TRUE(IsRoundStep(step)) << step;
    EXPECT_GE(step, 1.0) << "no tick between two whole hertz";
    // A tick anchor that is a whole multiple of the step puts every tick on a round value.
    EXPECT_DOUBLE_EQ(std::fmod(axis.tickAnchor(), step), 0.0) << "ticks off the round values";
    EXPECT_LE(axis.min(), c.low);
    EXPECT_GE(axis.max(), c.high);
    // The good readings fill the plot: the scale is no more than a few ticks
    // wider than their span, however far off the marked reading is.
    const double span = std::max<double>(c.high - c.low, 1);
    EXPECT_LT(axis.max() - axis.min(), span + 2.2 * step) << axis.min() << " to " << axis.max();
    // This is the first tick at or above min, anchor + step·ceil((min − anchor)/step), subtracted
    // from the last tick at or below max, found with floor. For anchor 0, step 1 and a range of
    // 439.5 to 441.5 this gives 441 − 440 = 1 > 0, which means two ticks.
    EXPECT_GT(axis.tickAnchor() + step * std::floor((axis.max() - axis.tickAnchor()) / step) -
                  (axis.tickAnchor() + step * std::ceil((axis.min() - axis.tickAnchor()) / step)),
              0)
        << "fewer than two ticks";
    // A scale from 0 to 3 may start at most one step below zero.
    EXPECT_GE(axis.min(), -step) << "a negative tick for positive readings";
    ASSERT_EQ(plot.MarkedSeries().count(), 1);
    const double markedY = plot.MarkedSeries().at(0).y();
    // A marked reading below the scale is drawn just inside its bottom, between the axis minimum
    // and the lowest good reading. One inside the scale, such as 0 beside good readings from 0 to
    // 3, stays at its own value.
    if (c.marked < axis.min()) {
        EXPECT_GT(markedY, axis.min()) << "the marked reading is outside the plot";
        EXPECT_LT(markedY, c.low) << "the marked reading is not at the low edge";
    } else {
        EXPECT_EQ(markedY, c.marked) << "a marked reading inside the scale moved";
    }
}

// The cases are a flat line, a narrow band around 1 kHz, mains around 50 Hz, readings from zero
// whose marked value is itself zero, and a 5 kHz band near 1 MHz with its marked value far below.
INSTANTIATE_TEST_SUITE_P(Readings, HistoryPlotScales,
                         ::testing::Values(ScaleCase{440, 440, 12}, ScaleCase{999, 1001, 125},
                                           ScaleCase{49, 51, 0}, ScaleCase{0, 3, 0},
                                           ScaleCase{995'000, 1'000'000, 400'000}));

// Thirty readings are at 1000 Hz except the last, at 1100 Hz, so that the first and last readings
// lie at the extremes of both time and frequency.
TEST_F(HistoryPlotScale, DrawsTheFirstAndTheLastReadingWholeInsideThePlot)
{
    for (int n = 0; n < 30; ++n) {
        Add(record, n, n == 29 ? 1100 : 1000);
    }
    Show();
    const QRectF area = Area();
    for (const int n : {0, 29}) {
        // The entries keep the order in which they were added, so index n is gate n's reading.
        const QPointF at = plot.PointOf(Gate(n), record.Entries()[static_cast<std::size_t>(n)].reading.hz);
        SCOPED_TRACE(n);
        EXPECT_GT(at.x() - area.left(), 4);
        EXPECT_GT(area.right() - at.x(), 4) << "the last point is clipped at the right edge";
        EXPECT_GT(at.y() - area.top(), 4);
        EXPECT_GT(area.bottom() - at.y(), 4);
    }
}

using HistoryPlotTime = PlotFixture;

// 400 gates at 1.5 s each make 600 s.
TEST_F(HistoryPlotTime, TicksFallOnRoundLocalTimesAndTheTitleNamesTheZone)
{
    for (int n = 0; n < 400; ++n) { // ten minutes
        Add(record, n, 440);
    }
    for (const auto& [width, height] : {std::pair{400, 300}, std::pair{1200, 800}}) {
        SCOPED_TRACE(width);
        Show(width, height);
        QCategoryAxis& axis = plot.TimeAxis();
        const QStringList labels = axis.categoriesLabels();
        ASSERT_GE(labels.size(), 2);
        // This allows one label per 60 px at most, so 6 labels at 400 px and 20 at 1200 px.
        EXPECT_LE(labels.size(), width / 60) << "labels crowd each other";
        std::vector<double> ticks;
        for (const QString& label : labels) {
            // A category label's end value is the time of its tick, in milliseconds since the
            // epoch.
            const double tick = axis.endValue(label);
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(tick));
            EXPECT_EQ(local.time().msec(), 0);
            // The label must be the tick's local time as HH:mm, or as HH:mm:ss when the label is
            // that long, with nothing else in it.
            EXPECT_EQ(label, local.toString(QStringLiteral("HH:mm")).size() == label.size()
                                 ? local.toString(QStringLiteral("HH:mm"))
                                 : local.toString(QStringLiteral("HH:mm:ss")));
            ticks.push_back(tick);
        }
        const double step = ticks[1] - ticks[0];
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i] - ticks[i - 1], step) << "uneven ticks";
        }
        // Adding the zone's offset turns the tick into local milliseconds, so a 60 000 ms step
        // must fall on a whole local minute, not a whole UTC one.
        const qint64 local =
            static_cast<qint64>(ticks[0]) +
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ticks[0])).offsetFromUtc() * 1000LL;
        EXPECT_EQ(local % static_cast<qint64>(step), 0) << "ticks off the round local times";
        // A larger plot, more ticks.
        if (width == 1200) {
            EXPECT_GE(labels.size(), 6);
        }
    }
    // This is the zone offset, in minutes, at the last reading's time.
    const int offset =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(MsOf(Gate(399)))).offsetFromUtc() / 60;
    // This builds UTC±hh:mm, with the minus sign character, not a hyphen, for a zone west of UTC.
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(offset < 0 ? QString::fromUtf8("−") : QStringLiteral("+"))
                             .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
                             .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
    EXPECT_TRUE(plot.TimeAxis().titleText().contains(zone)) << plot.TimeAxis().titleText().toStdString();
    // The zone stands in brackets at the very end of the title.
    EXPECT_TRUE(plot.TimeAxis().titleText().contains(
        QRegularExpression(QString::fromUtf8("\\(UTC[+−]\\d\\d:\\d\\d\\)$"))));
    if (qgetenv("TZ") == "Europe/Prague") { // the readings are of 4 October 2024, summer time
        EXPECT_TRUE(plot.TimeAxis().titleText().endsWith(QStringLiteral("(UTC+02:00)")))
            << plot.TimeAxis().titleText().toStdString();
    }
    // The frequency ticks carry their unit, and the axis has a title of its own.
    EXPECT_TRUE(plot.FrequencyAxis().labelFormat().endsWith(QStringLiteral(" Hz")));
    EXPECT_FALSE(plot.FrequencyAxis().titleText().isEmpty());
}

// Gates 0 to 49 read 440 Hz and gates 50 to 99 read 1000 Hz, so the frequency scale can show
// whether it follows the half in view.
TEST_F(HistoryPlotTime, ZoomsAndPansByKeyboardAndComesBackToTheWholeRecord)
{
    for (int n = 0; n < 100; ++n) {
        Add(record, n, n < 50 ? 440 : 1000);
    }
    Show();
    const double wholeFrom = plot.TimeAxis().min();
    const double wholeTo = plot.TimeAxis().max();
    QTest::keyClick(&plot, Qt::Key_Plus);
    EXPECT_TRUE(plot.Zoomed());
    // Plus halves the time span, to within 1 ms.
    EXPECT_NEAR(plot.TimeAxis().max() - plot.TimeAxis().min(), (wholeTo - wholeFrom) / 2, 1);
    QTest::keyClick(&plot, Qt::Key_Left);
    // One Left pans earlier, so the view ends before the three-quarter point of the whole span.
    EXPECT_LT(plot.TimeAxis().max(), (wholeFrom + wholeTo) / 2 + (wholeTo - wholeFrom) / 4);
    // The scale follows what is in view: the first half read 440 Hz only.
    QTest::keyClick(&plot, Qt::Key_Left);
    EXPECT_LT(plot.FrequencyAxis().max(), 1000);

    // A zoomed plot stays where it is as readings come.
    const double zoomedTo = plot.TimeAxis().max();
    // A new reading arrives while zoomed; Refresh must leave the view's right end where it was.
    Add(record, 100, 1000);
    plot.Refresh();
    EXPECT_EQ(plot.TimeAxis().max(), zoomedTo);

    QTest::keyClick(&plot, Qt::Key_Home);
    EXPECT_FALSE(plot.Zoomed());
    // Home shows the whole record with a margin on both sides, including the new gate 100.
    EXPECT_LT(plot.TimeAxis().min(), MsOf(Gate(0)));
    EXPECT_GT(plot.TimeAxis().max(), MsOf(Gate(100))) << "the whole record, the new reading too";
}

// The drag goes from a quarter to half of the plot's width, through a midpoint, in the viewport
// where the mouse events go.
TEST_F(HistoryPlotTime, TheMouseZoomsInOnASpanDraggedAcrossAndTheWheelZoomsAroundThePointer)
{
    for (int n = 0; n < 100; ++n) {
        Add(record, n, 440);
    }
    Show(800, 400);
    const QRectF area = Area();
    const double from = plot.TimeAxis().min();
    const double to = plot.TimeAxis().max();
    // This maps a pixel x to a time by the unzoomed range, read before the drag.
    const auto timeAt = [&](double x) { return from + (to - from) * (x - area.left()) / area.width(); };
    const QPoint start(static_cast<int>(area.left() + area.width() * 0.25),
                       static_cast<int>(area.center().y()));
    const QPoint end(static_cast<int>(area.left() + area.width() * 0.5), start.y());
    QTest::mousePress(plot.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(plot.viewport(), QPoint((start.x() + end.x()) / 2, start.y()));
    QTest::mouseMove(plot.viewport(), end);
    QTest::mouseRelease(plot.viewport(), Qt::LeftButton, {}, end);
    ASSERT_TRUE(plot.Zoomed());
    // One pixel's worth of time at the whole span is the tolerance unit for both zooms below.
    const double pixel = (to - from) / area.width();
    EXPECT_NEAR(plot.TimeAxis().min(), timeAt(start.x()), 3 * pixel);
    EXPECT_NEAR(plot.TimeAxis().max(), timeAt(end.x()), 3 * pixel);
    // The frequency scale is refitted to the zoomed span, which holds only 440 Hz readings, so it
    // must still contain 440.
    EXPECT_GE(plot.FrequencyAxis().max(), 440) << "the frequency scale was zoomed too";
    EXPECT_LE(plot.FrequencyAxis().min(), 440);

    plot.ShowWhole();
    const double middle = (plot.TimeAxis().min() + plot.TimeAxis().max()) / 2;
    // This is the pixel at the middle time at 440 Hz, where the wheel turns.
    const QPoint centre =
        plot.PointOf(system_clock::time_point(milliseconds(static_cast<std::int64_t>(middle))), 440)
            .toPoint();
    // An angle delta of 120 is one notch forward, and it must shrink the span to 0.8 of the whole
    // while keeping the pointer's time at the middle.
    QWheelEvent wheel(centre, plot.viewport()->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot.viewport(), &wheel);
    EXPECT_TRUE(plot.Zoomed());
    EXPECT_NEAR(plot.TimeAxis().max() - plot.TimeAxis().min(), (to - from) * 0.8, (to - from) * 0.01);
    EXPECT_NEAR((plot.TimeAxis().min() + plot.TimeAxis().max()) / 2, middle, 3 * pixel)
        << "not around the pointer";
}

// 57 600 gates at 1.5 s each make a full day of 86 400 s.
TEST_F(HistoryPlotTime, ADayOfReadingsIsDrawnAsAFewPointsPerColumnWithTheirExtremes)
{
    ReadingRecord day{kStart};
    for (int n = 0; n < 57'600; ++n) {
        const bool spike = n == 30'001;
        // The good readings cycle through 440, 441 and 442 Hz, with a single 460 Hz spike at gate
        // 30 001.
        day.Add({Gate(n), ComPort::COM2, {spike ? 460 : 440 + n % 3, ReadingMethod::Counted, {}}});
        // The gates where n % 10 000 is 5 are 5, 10 005 and so on up to 50 005, which is six
        // marked readings, each 1 ms after its gate.
        if (n % 10'000 == 5) {
            day.Add({Gate(n) + milliseconds{1}, ComPort::COM2, {12, ReadingMethod::Sampled, {true, "x"}}});
        }
    }
    // ShowRecord switches the plot to the day's record before the window is shown.
    plot.ShowRecord(day);
    Show(800, 400);
    const double columns = plot.chart()->plotArea().width();
    // At most two points per column, the lowest and the highest, plus one at each end.
    EXPECT_LE(plot.GoodSeries(ComPort::COM2).count(), 2 * columns + 2);
    // The lone 460 Hz spike must survive the thinning as its column's highest point.
    EXPECT_EQ(HighestY(plot.GoodSeries(ComPort::COM2)), 460) << "a column lost its greatest reading";
    EXPECT_EQ(LowestY(plot.GoodSeries(ComPort::COM2)), 440);
    EXPECT_EQ(plot.MarkedSeries().count(), 6) << "a marked reading was lost";
    for (const QLineSeries* stretch : plot.Stretches(ComPort::COM2)) {
        EXPECT_FALSE(stretch->pointsVisible()) << "dots where readings are denser than pixels";
    }
}

// Qt Charts lays out one item per tick of the frequency axis whenever its
// range or tick interval changes: a scale that jumps three decades must never
// pass through a moment with the new range under the old interval (10^5
// ticks, the window's thread held up for minutes, the gates stopped).
struct ScaleJump {
    // This is the test's name, used both by PrintTo and by the suite's name generator.
    const char* name;
    /// Fills the record, the plot shown; then makes the jump.
    std::function<void(ReadingRecord& record, ui::history::HistoryPlot& plot)> before;
    // This runs with the frequency axis watched, so every range and interval it passes through is
    // measured.
    std::function<void(ReadingRecord& record, ui::history::HistoryPlot& plot)> jump;
};

// Lets gtest print the parameter by its name rather than as raw bytes.
void PrintTo(const ScaleJump& jump, std::ostream* out)
{
    *out << jump.name;
}

class HistoryPlotScaleJump : public PlotFixture, public ::testing::WithParamInterface<ScaleJump> {};

// before fills the record and Show draws it. Only then are both axis signals connected, so most
// records the largest range divided by interval seen at any moment of jump. For example, a 100 000
// Hz range under a 1 Hz interval would give 10^5, where the limit is 40.
TEST_P(HistoryPlotScaleJump, NeverLaysOutMoreThanAFewDozenTicks)
{
    GetParam().before(record, plot);
    Show(800, 400);
    double most = 0;
    const auto count = [this, &most] {
        const QValueAxis& axis = plot.FrequencyAxis();
        // A zero interval is skipped, so there is no division by zero.
        if (axis.tickInterval() > 0) {
            most = std::max(most, (axis.max() - axis.min()) / axis.tickInterval());
        }
    };
    QObject::connect(&plot.FrequencyAxis(), &QValueAxis::rangeChanged, count);
    QObject::connect(&plot.FrequencyAxis(), &QValueAxis::tickIntervalChanged, count);
    GetParam().jump(record, plot);
    EXPECT_LE(most, 40) << "ticks laid out at one moment";
    EXPECT_GE(plot.FrequencyAxis().max(), 100'000) << "the new scale holds the 100 kHz readings";
    // After the jump, the final scale must hold between 2 and 15 ticks.
    const double ticks =
        (plot.FrequencyAxis().max() - plot.FrequencyAxis().min()) / plot.FrequencyAxis().tickInterval();
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 15);
}

// Forty 100 kHz readings on COM1 come first, at gates 0 to 39. Then, after a gap of 1961 gates,
// forty COM2 readings of 440 or 441 Hz follow at gates 2000 to 2039.
ReadingRecord AnEarlier100kHzRunThen440Hz()
{
    ReadingRecord day{kStart};
    for (int n = 0; n < 40; ++n) {
        day.Add({Gate(n), ComPort::COM1, {100'000, ReadingMethod::Counted, {}}});
    }
    for (int n = 2000; n < 2040; ++n) {
        day.Add({Gate(n), ComPort::COM2, {440 + n % 2, ReadingMethod::Counted, {}}});
    }
    return day;
}

// The last argument names each instance after its ScaleJump's name.
INSTANTIATE_TEST_SUITE_P(Freezes, HistoryPlotScaleJump,
                         ::testing::Values(ScaleJump{
                                               "OpenWhileTheChoiceMovesFrom50HzOnCom2To100kHzOnCom1",
                                               [](ReadingRecord& record, ui::history::HistoryPlot&) {
                                                   // 20 COM2 readings at 50 Hz, the scale the plot
                                                   // shows before the jump.
                                                   for (int n = 0; n < 20; ++n) {
                                                       Add(record, n, 50, ComPort::COM2);
                                                   }
                                               },
                                               [](ReadingRecord& record, ui::history::HistoryPlot& plot) {
                                                   // Each reading refreshes the open window, as after each
                                                   // gate.
                                                   Add(record, 20, 100'000, ComPort::COM1, true);
                                                   // The first 100 kHz reading is marked, so the scale
                                                   // must jump on the good ones that follow, each
                                                   // refreshed on its own.
                                                   plot.Refresh();
                                                   for (int n = 21; n < 30; ++n) {
                                                       Add(record, n, 100'000, ComPort::COM1);
                                                       plot.Refresh();
                                                   }
                                               }},
                                           ScaleJump{"WholeSpanAfterZoomingIntoA440HzStretch",
                                                     [](ReadingRecord& record, ui::history::HistoryPlot&) {
                                                         // Gates 0 to 99 are COM2 at 440 or 441 Hz, and gates
                                                         // 100 to 199 are COM1 at 100 kHz.
                                                         for (int n = 0; n < 200; ++n) {
                                                             Add(record, n, n < 100 ? 440 + n % 2 : 100'000,
                                                                 n < 100 ? ComPort::COM2 : ComPort::COM1);
                                                         }
                                                     },
                                                     [](ReadingRecord&, ui::history::HistoryPlot& plot) {
                                                         // Zooms in around gate 30's time, so only the 440 Hz
                                                         // readings are in view, as the assert below checks.
                                                         plot.ZoomTime(0.1, MsOf(Gate(30)));
                                                         ASSERT_LT(plot.FrequencyAxis().max(), 1000)
                                                             << "zoomed into the 440 Hz stretch";
                                                         // ShowWhole brings the 100 kHz readings back into
                                                         // view in one step.
                                                         plot.ShowWhole();
                                                     }},
                                           ScaleJump{"ADayOfTheRecordOverAnEarlier100kHzRun",
                                                     [](ReadingRecord& record, ui::history::HistoryPlot&) {
                                                         // The plot shows only 440 Hz readings until the
                                                         // switch to the day that begins with the 100 kHz
                                                         // run.
                                                         for (int n = 2000; n < 2040; ++n) {
                                                             Add(record, n, 440);
                                                         }
                                                     },
                                                     [](ReadingRecord&, ui::history::HistoryPlot& plot) {
                                                         // Built once, the first time this lambda runs.
                                                         static const ReadingRecord day =
                                                             AnEarlier100kHzRunThen440Hz();
                                                         plot.ShowRecord(day);
                                                     }}),
                         [](const ::testing::TestParamInfo<ScaleJump>& jump) { return jump.param.name; });

} // namespace
} // namespace tests
