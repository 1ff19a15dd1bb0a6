// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryPlot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace ui {
namespace {

using Kind = meter::ReadingStatistics::Kind;

/// As the main window draws a reading that may be low.
const QColor kMarkedColour(160, 0, 0);
// Grey for the ticks of gates without a port; the grid colour is for the three horizontal value
// lines drawn by DrawAxes.
const QColor kNoPortColour(128, 128, 128);
const QColor kGridColour(208, 208, 208);

// Pixels around the labels and the plot area; the cross half-size gives a 7 by 7 pixel cross, and
// a dot is a square 2 * 1.5 + 1 = 4 pixels wide.
constexpr int kMargin = 6;
constexpr double kCrossHalf = 3.5;
constexpr double kDotHalf = 1.5;
// Length of a no-port tick under the time axis; PlaceArea also reserves this much room below the
// area.
constexpr double kTickLength = 6;

// Whole milliseconds since the system clock's epoch, the unit of every time coordinate in the
// plot.
std::int64_t MsOf(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

/// A time axis label in the user's local time: the clock, or with the day
/// as well when the record spans more than one.
QString TimeLabel(std::int64_t ms, bool withDay)
{
    // fromMSecsSinceEpoch gives local time, so the labels show the user's clock.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    // The formats are the translation's, so that the times read as the
    // rest of the window's language writes them.
    return time.toString(withDay ?
                                 //: QDateTime format of a time axis label with the day
                             QCoreApplication::translate("ui::HistoryPlot", "d. M. HH:mm")
                                 :
                                 //: QDateTime format of a time axis label within one day
                             QCoreApplication::translate("ui::HistoryPlot", "HH:mm:ss"));
}

QString HzLabel(double hz)
{
    // Rounds to the nearest whole hertz, halves away from zero: 49.5 becomes "50 Hz".
    return QString::number(static_cast<long long>(std::llround(hz))) + QStringLiteral(" Hz");
}

/// Gates without a port have no value to plot, only a time.
bool Plotted(Kind kind)
{
    // Marked readings count as plotted, so the value scale also covers the red crosses.
    return kind != Kind::NoPort;
}

} // namespace

HistoryPlot::HistoryPlot(const meter::ReadingRecord& record, QWidget* parent)
    : QWidget(parent), record_(record)
{
    setObjectName(QStringLiteral("HistoryPlot"));
    setAccessibleName(tr("Graf údajů v čase"));
    // paintEvent fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Scales and area are set before the first paint.
    Refresh();
}

void HistoryPlot::Refresh()
{
    // The order matters: PlaceArea measures the label of the new highHz, BuildColumns needs both
    // the area and the scales, and Describe reads the scales.
    Rescale();
    PlaceArea();
    BuildColumns();
    Describe();
    update();
}

void HistoryPlot::Rescale()
{
    const auto& entries = record_.Entries();
    // Resets to the defaults 0..1 ms and 0..1 Hz, so an empty record still leaves nonzero spans
    // for XOf and YOf to divide by.
    scales_ = Scales{};
    if (entries.empty()) {
        return;
    }
    scales_.firstMs = MsOf(entries.front().time);
    // At least one millisecond of span, so a single reading (or equal times) does not divide by
    // zero in XOf.
    scales_.lastMs = std::max(MsOf(entries.back().time), scales_.firstMs + 1);
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const meter::RecordedReading& entry : entries) {
        if (Plotted(meter::ReadingStatistics::KindOf(entry.reading))) {
            low = std::min(low, static_cast<double>(entry.reading.hz));
            high = std::max(high, static_cast<double>(entry.reading.hz));
        }
    }
    // No plotted reading (only no-port gates) leaves low above high; the axis then centres on 0:
    // pad 1 gives -1..1 Hz.
    if (low > high) {
        low = high = 0;
    }
    // A tenth of the span (at least 1 Hz) above and below, so that the
    // extremes do not sit on the frame.
    const double pad = std::max(1.0, (high - low) / 10);
    scales_.lowHz = std::floor(low - pad);
    scales_.highHz = std::ceil(high + pad);
    // An even span puts the middle grid line on a whole hertz, as labelled.
    scales_.highHz += std::fmod(scales_.highHz - scales_.lowHz, 2.0);
}

void HistoryPlot::Describe()
{
    const auto& entries = record_.Entries();
    if (entries.empty()) {
        setAccessibleDescription(tr("Zatím žádný údaj."));
        return;
    }
    // Day shown in the labels once the record spans a full 24 hours.
    const bool withDay = scales_.lastMs - scales_.firstMs >= 24LL * 3600 * 1000;
    setAccessibleDescription(tr("%1 údajů od %2 do %3, osa od %4 do %5. Údaje, které mohou "
                                "být nižší, jsou červené křížky; měření bez portu šedé "
                                "značky na časové ose.")
                                 .arg(entries.size())
                                 .arg(TimeLabel(scales_.firstMs, withDay), TimeLabel(scales_.lastMs, withDay),
                                      HzLabel(scales_.lowHz), HzLabel(scales_.highHz)));
}

QRectF HistoryPlot::PlotArea() const
{
    // Cached by PlaceArea; it follows a resize or a Refresh, not a paint.
    return area_;
}

void HistoryPlot::PlaceArea()
{
    // Room on the left for the widest label of the value axis, below for the
    // time axis and its ticks.
    const QFontMetrics metrics(font());
    // The label padded to ten characters, so the left room never shrinks below ten characters'
    // width for a short label.
    const double left =
        kMargin + metrics.horizontalAdvance(HzLabel(scales_.highHz).rightJustified(10)) + kMargin;
    const double bottom = kMargin + metrics.height() + kTickLength;
    // Starts half a text height down, so the top value label, centred on the top line, is not
    // clipped.
    area_ = QRectF(left, kMargin + metrics.height() / 2.0, width() - left - kMargin - metrics.height(),
                   height() - bottom - kMargin - metrics.height() / 2.0);
}

double HistoryPlot::XOf(std::int64_t ms) const
{
    const QRectF area = PlotArea();
    // Share 0 at the first reading, 1 at the last: with area left 60 and width 400, a reading
    // halfway in time lands at x 260.
    const double share =
        static_cast<double>(ms - scales_.firstMs) / static_cast<double>(scales_.lastMs - scales_.firstMs);
    return area.left() + share * area.width();
}

double HistoryPlot::YOf(double hz) const
{
    const QRectF area = PlotArea();
    // Pixel y grows downward, so lowHz maps to the bottom edge and highHz to the top.
    return area.bottom() - (hz - scales_.lowHz) / (scales_.highHz - scales_.lowHz) * area.height();
}

QPointF HistoryPlot::PointOf(std::chrono::system_clock::time_point time, std::int32_t hz) const
{
    return {XOf(MsOf(time)), YOf(hz)};
}

QSize HistoryPlot::sizeHint() const
{
    return {560, 260};
}

QSize HistoryPlot::minimumSizeHint() const
{
    return {240, 120};
}

void HistoryPlot::resizeEvent(QResizeEvent* event)
{
    // Only the area and columns depend on the size; the scales stay until the record is taken
    // again in Refresh.
    QWidget::resizeEvent(event);
    PlaceArea();
    BuildColumns();
}

void HistoryPlot::BuildColumns()
{
    // Cleared first, so a plot made wider than four pixels per reading goes back to drawing each
    // reading.
    columns_.clear();
    const QRectF area = PlotArea();
    const double readings = static_cast<double>(record_.Entries().size());
    // Columns only when readings exceed a quarter of the width: at 400 pixels, 101 or more
    // readings use columns; an empty record never does.
    if (readings <= area.width() / 4) {
        return;
    }
    constexpr double kNone = std::numeric_limits<double>::max();
    // One column per whole pixel plus one, since the last reading falls at x equal to the width.
    // goodLeast above goodMost and markedLeast at max mean the column has no such reading yet.
    columns_.assign(static_cast<std::size_t>(std::max(1.0, std::ceil(area.width())) + 1),
                    Column{kNone, std::numeric_limits<double>::lowest(), kNone, false});
    const double lastColumn = static_cast<double>(columns_.size() - 1);
    for (const meter::RecordedReading& entry : record_.Entries()) {
        // PointOf is used only for x here; the clamp keeps every reading in range, and truncation
        // picks the pixel column: x 123.7 goes to column 123.
        const double x = std::clamp(PointOf(entry.time, 0).x() - area.left(), 0.0, lastColumn);
        Column& column = columns_[static_cast<std::size_t>(x)];
        const auto hz = static_cast<double>(entry.reading.hz);
        switch (meter::ReadingStatistics::KindOf(entry.reading)) {
        case Kind::Good:
            column.goodLeast = std::min(column.goodLeast, hz);
            column.goodMost = std::max(column.goodMost, hz);
            break;
        case Kind::Marked:
            column.markedLeast = std::min(column.markedLeast, hz);
            break;
        case Kind::NoPort:
            column.noPort = true;
            break;
        }
    }
}

void HistoryPlot::paintEvent(QPaintEvent* event)
{
    // The whole widget is redrawn whatever region the event names.
    static_cast<void>(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(PlotArea(), Qt::white);
    DrawAxes(painter);
    if (record_.Entries().empty()) {
        return;
    }
    // The restart line goes first, so readings are drawn over it.
    DrawRestart(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (columns_.empty()) {
        DrawEach(painter);
    } else {
        DrawColumns(painter);
    }
}

void HistoryPlot::DrawAxes(QPainter& painter) const
{
    const QRectF area = PlotArea();
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const double textLeft = kMargin;
    const double textWidth = area.left() - kMargin - textLeft;
    // Bottom, middle and top lines, each labelled: 47..53 gives 47, 50 and 53 Hz.
    for (const double hz : {scales_.lowHz, (scales_.lowHz + scales_.highHz) / 2, scales_.highHz}) {
        const double y = YOf(hz);
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(textLeft, y - metrics.height() / 2.0, textWidth, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, HzLabel(hz));
    }
    painter.drawRect(area);
    // An empty record shows a placeholder in the area and no time labels.
    if (record_.Entries().empty()) {
        painter.drawText(area, Qt::AlignCenter, tr("Zatím žádný údaj"));
        return;
    }
    const bool withDay = scales_.lastMs - scales_.firstMs >= 24LL * 3600 * 1000;
    const double textTop = area.bottom() + kTickLength;
    // First time under the left edge and last under the right, below the tick room.
    painter.drawText(QRectF(area.left(), textTop, area.width(), metrics.height()), Qt::AlignLeft,
                     TimeLabel(scales_.firstMs, withDay));
    painter.drawText(QRectF(area.left(), textTop, area.width(), metrics.height()), Qt::AlignRight,
                     TimeLabel(scales_.lastMs, withDay));
}

void HistoryPlot::DrawRestart(QPainter& painter) const
{
    const std::int64_t since = MsOf(record_.StatisticsSince());
    // Drawn only after a restart, and only when the restart time lies within the plotted time
    // range.
    if (!record_.Restarted() || since < scales_.firstMs || since > scales_.lastMs) {
        return;
    }
    const QRectF area = PlotArea();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DashLine));
    painter.drawLine(QPointF(XOf(since), area.top()), QPointF(XOf(since), area.bottom()));
}

void HistoryPlot::DrawEach(QPainter& painter) const
{
    // Only good readings are joined, so the line runs straight past marked readings and gates
    // without a port.
    QPolygonF line;
    for (const meter::RecordedReading& entry : record_.Entries()) {
        if (meter::ReadingStatistics::KindOf(entry.reading) == Kind::Good) {
            line << PointOf(entry.time, entry.reading.hz);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPolyline(line);
    for (const QPointF& point : line) {
        painter.fillRect(
            QRectF(point.x() - kDotHalf, point.y() - kDotHalf, 2 * kDotHalf + 1, 2 * kDotHalf + 1),
            Qt::black);
    }
    // Crosses and ticks come after the line so they lie on top.
    for (const meter::RecordedReading& entry : record_.Entries()) {
        const Kind kind = meter::ReadingStatistics::KindOf(entry.reading);
        if (kind == Kind::Marked) {
            DrawCross(painter, PointOf(entry.time, entry.reading.hz));
        } else if (kind == Kind::NoPort) {
            DrawNoPortTick(painter, PointOf(entry.time, 0).x());
        }
    }
}

void HistoryPlot::DrawColumns(QPainter& painter) const
{
    const double left = PlotArea().left();
    painter.setPen(QPen(Qt::black, 1));
    // Joins the middles of consecutive columns that hold good readings, stepping over columns with
    // none.
    std::optional<QPointF> previous;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        // Still at the initial values: this column has no good reading.
        if (column.goodLeast > column.goodMost) {
            continue;
        }
        const double x = left + static_cast<double>(i);
        const QPointF top(x, YOf(column.goodMost));
        const QPointF bottom(x, YOf(column.goodLeast));
        const QPointF middle(x, (top.y() + bottom.y()) / 2);
        painter.drawLine(top, bottom);
        if (previous) {
            painter.drawLine(*previous, middle);
        }
        previous = middle;
    }
    // A second pass, so crosses and ticks lie over every column line.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const double x = left + static_cast<double>(i);
        // markedLeast still at max means no marked reading fell in this column.
        if (columns_[i].markedLeast != std::numeric_limits<double>::max()) {
            DrawCross(painter, QPointF(x, YOf(columns_[i].markedLeast)));
        }
        if (columns_[i].noPort) {
            DrawNoPortTick(painter, x);
        }
    }
}

void HistoryPlot::DrawCross(QPainter& painter, QPointF at) const
{
    painter.setPen(QPen(kMarkedColour, 2));
    painter.drawLine(at + QPointF(-kCrossHalf, -kCrossHalf), at + QPointF(kCrossHalf, kCrossHalf));
    painter.drawLine(at + QPointF(-kCrossHalf, kCrossHalf), at + QPointF(kCrossHalf, -kCrossHalf));
}

void HistoryPlot::DrawNoPortTick(QPainter& painter, double x) const
{
    // The tick hangs below the area into the room PlaceArea reserved.
    const double bottom = PlotArea().bottom();
    painter.setPen(QPen(kNoPortColour, 2));
    painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + kTickLength));
}

} // namespace ui
