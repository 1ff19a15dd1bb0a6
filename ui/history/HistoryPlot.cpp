// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryPlot.h"

#include "meter/FrequencyGate.h"
#include "ui/history/FrequencyText.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPalette>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ui::history {
namespace {

using Kind = readings::ReadingKind;
using readings::ComPort;

constexpr std::array<ComPort, 2> kPorts{ComPort::COM2, ComPort::COM1};
/// Below this many readings per pixel column each reading is drawn.
constexpr double kReadingsPerColumn = 0.25;
constexpr int kCrossSize = 11;
constexpr int kTickHeight = 12;
/// The time from one gate's start to the next's.
constexpr double kCadenceMs = meter::FrequencyGate::kCadenceMs;
/// A longer time without a port's good reading (two gates missed) breaks
/// its line: the program did not run, or measured nothing good.
constexpr double kGapMs = 3 * kCadenceMs + 500;
/// At most this many stretches of a port's line in view; beyond them the
/// shortest gaps are bridged.
constexpr qsizetype kMostStretches = 64;
/// How far inside the plot's edge a reading beyond it is drawn, of its height.
constexpr double kEdgeInset = 0.03;

double MsOf(std::chrono::system_clock::time_point time)
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::size_t IndexOf(ComPort port)
{
    return port == ComPort::COM1 ? 1 : 0;
}

struct Colours {
    QColor ports[2];
    QColor marked;
    QColor noPort;
    QColor restart;
};

Colours ColoursFor(bool dark)
{
    if (dark) {
        return {{QColor(110, 170, 255), QColor(255, 166, 77)},
                QColor(255, 96, 96),
                QColor(170, 170, 170),
                QColor(200, 200, 200)};
    }
    // The marked red is the main window's for a reading that may be low.
    return {{QColor(20, 80, 180), QColor(170, 85, 0)},
            QColor(160, 0, 0),
            QColor(128, 128, 128),
            QColor(90, 90, 90)};
}

QImage Cross(const QColor& colour)
{
    QImage image(kCrossSize, kCrossSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.drawLine(QPointF(1.5, 1.5), QPointF(kCrossSize - 1.5, kCrossSize - 1.5));
    painter.drawLine(QPointF(1.5, kCrossSize - 1.5), QPointF(kCrossSize - 1.5, 1.5));
    return image;
}

QImage Tick(const QColor& colour)
{
    QImage image(kTickHeight, kTickHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(colour, 2));
    painter.drawLine(QPointF(kTickHeight / 2.0, 0), QPointF(kTickHeight / 2.0, kTickHeight));
    return image;
}

/// 1, 2 or 5 times a power of ten, at least `rough`.
double RoundStep(double rough)
{
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10 * power;
}

/// The steps of the time axis, in ms: whole seconds, minutes, hours, days.
constexpr std::array<double, 20> kTimeSteps{1e3,     2e3,     5e3,     10e3,    15e3,     30e3,    60e3,
                                            120e3,   300e3,   600e3,   900e3,   1800e3,   3600e3,  7200e3,
                                            10800e3, 21600e3, 43200e3, 86400e3, 172800e3, 604800e3};

/// "UTC+01:00": the zone of the local times shown, by its offset at `ms`.
QString ZoneAt(double ms)
{
    const int offset = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QString::fromUtf8("−") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace

HistoryPlot::HistoryPlot(const readings::ReadingRecord& record, QWidget* parent)
    : QChartView(parent), record_(&record)
{
    setObjectName(QStringLiteral("HistoryPlot"));
    setAccessibleName(tr("Graf údajů v čase"));
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);
    BuildChart();
    LetTheLegendHide();
    ApplyTheme();
    Refresh();
}

void HistoryPlot::LetTheLegendHide()
{
    for (QLegendMarker* marker : chart()->legend()->markers()) {
        connect(marker, &QLegendMarker::clicked, this, [marker] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            // The entry stays, greyed while its series is hidden.
            marker->setVisible(true);
            QColor label = marker->labelBrush().color();
            label.setAlphaF(series->isVisible() ? 1.0F : 0.4F);
            marker->setLabelBrush(label);
        });
    }
}

void HistoryPlot::BuildChart()
{
    QChart* plot = chart();
    plot->setObjectName(QStringLiteral("HistoryChart"));
    plot->legend()->setAlignment(Qt::AlignBottom);
    // Each entry drawn as its series is: a line, a cross, a tick.
    plot->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    plot->setMargins(QMargins(4, 4, 4, 4));
    // The axis's numbers grouped by thousands, as the statistics' are.
    plot->setLocalizeNumbers(true);
    plot->setLocale(FrequencyText::Numbers());
    frequencyAxis_ = new QValueAxis(plot); // owned by Qt's parent, then the chart
    frequencyAxis_->setMinorTickCount(0);
    frequencyAxis_->setTickInterval(1); // the default range's one tick
    frequencyAxis_->setTickType(QValueAxis::TicksDynamic);
    frequencyAxis_->setLabelFormat(QStringLiteral("%.0f Hz"));
    frequencyAxis_->setTitleText(tr("Kmitočet"));
    timeAxis_ = new QCategoryAxis(plot); // owned by Qt's parent, then the chart
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    plot->addAxis(timeAxis_, Qt::AlignBottom);
    plot->addAxis(frequencyAxis_, Qt::AlignLeft);

    const auto attach = [plot, this](QXYSeries* series, const QString& name) {
        series->setName(name);
        plot->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(frequencyAxis_);
    };
    for (const ComPort port : kPorts) {
        auto* line = new QLineSeries(plot); // owned by Qt's parent, then the chart
        attach(line, tr("%1: platné údaje").arg(QString::fromUtf8(readings::NameOf(port))));
        good_[IndexOf(port)] = line;
        connect(line, &QAbstractSeries::visibleChanged, this, [this, line, port] {
            for (QLineSeries* stretch : stretches_[IndexOf(port)]) {
                stretch->setVisible(line->isVisible());
            }
        });
    }
    marked_ = new QScatterSeries(plot); // owned by Qt's parent, then the chart
    attach(marked_, tr("Označené údaje"));
    noPort_ = new QScatterSeries(plot); // owned by Qt's parent, then the chart
    attach(noPort_, tr("Brány bez portu"));
    restart_ = new QLineSeries(plot); // owned by Qt's parent, then the chart
    attach(restart_, tr("Nová statistika"));
    connect(timeAxis_, &QValueAxis::rangeChanged, this, &HistoryPlot::TimeRangeChanged);
}

void HistoryPlot::ApplyTheme()
{
    // The chart follows the system's light or dark colours; the window's own
    // grey is the main window's and says nothing of the theme.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QChart* plot = chart();
    plot->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    plot->setBackgroundRoundness(0);
    const Colours colours = ColoursFor(dark);
    for (const ComPort port : kPorts) {
        const QPen pen(colours.ports[IndexOf(port)], 1.5);
        QLineSeries* all = good_[IndexOf(port)];
        // All the port's readings, drawn by its stretches; the legend's
        // entry a box in the port's colour.
        pens_[IndexOf(port)] = pen;
        all->setPen(Qt::NoPen);
        for (QLegendMarker* marker : plot->legend()->markers(all)) {
            marker->setShape(QLegend::MarkerShapeRectangle);
            marker->setBrush(colours.ports[IndexOf(port)]);
            marker->setPen(QPen(colours.ports[IndexOf(port)]));
        }
        for (QLineSeries* stretch : stretches_[IndexOf(port)]) {
            stretch->setPen(pen);
        }
    }
    marked_->setLightMarker(Cross(colours.marked));
    marked_->setMarkerSize(kCrossSize);
    marked_->setColor(colours.marked);
    marked_->setBorderColor(colours.marked);
    marked_->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
    noPort_->setLightMarker(Tick(colours.noPort));
    noPort_->setMarkerSize(kTickHeight);
    noPort_->setColor(colours.noPort);
    noPort_->setBorderColor(colours.noPort);
    noPort_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    restart_->setPen(QPen(colours.restart, 1, Qt::DashLine));
    // The font of the window, a little smaller for the axes.
    QFont labels = font();
    labels.setPointSizeF(std::max(7.0, labels.pointSizeF() * 0.9));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(frequencyAxis_)}) {
        axis->setLabelsFont(labels);
        axis->setTitleFont(font());
    }
    plot->legend()->setFont(labels);
}

QLineSeries& HistoryPlot::GoodSeries(ComPort port) const
{
    return *good_[IndexOf(port)];
}

const QList<QLineSeries*>& HistoryPlot::Stretches(ComPort port) const
{
    return stretches_[IndexOf(port)];
}

void HistoryPlot::ShowRecord(const readings::ReadingRecord& record)
{
    record_ = &record;
    zoomed_ = false;
    Refresh();
}

void HistoryPlot::Refresh()
{
    if (!zoomed_) {
        WholeSpan();
    }
    Rebuild();
}

void HistoryPlot::ShowWhole()
{
    zoomed_ = false;
    Refresh();
}

void HistoryPlot::WholeSpan()
{
    const auto& entries = record_->Entries();
    if (entries.empty()) {
        const double now = MsOf(std::chrono::system_clock::now());
        viewFrom_ = now - 60e3;
        viewTo_ = now;
        return;
    }
    const double first = MsOf(entries.front().time);
    const double last = MsOf(entries.back().time);
    // Room after the last reading and before the first, so that neither is
    // drawn on the plot's edge.
    const double pad = std::max(kCadenceMs / 2, (last - first) * 0.02);
    viewFrom_ = first - pad;
    viewTo_ = last + pad;
}

void HistoryPlot::SetView(double fromMs, double toMs)
{
    constexpr double kNarrowest = 10e3;
    if (toMs - fromMs < kNarrowest) {
        const double middle = (fromMs + toMs) / 2;
        fromMs = middle - kNarrowest / 2;
        toMs = middle + kNarrowest / 2;
    }
    viewFrom_ = fromMs;
    viewTo_ = toMs;
    zoomed_ = true;
    Rebuild();
}

void HistoryPlot::ZoomTime(double factor, double atMs)
{
    SetView(atMs - (atMs - viewFrom_) * factor, atMs + (viewTo_ - atMs) * factor);
}

void HistoryPlot::PanTime(double fraction)
{
    const double shift = (viewTo_ - viewFrom_) * fraction;
    SetView(viewFrom_ + shift, viewTo_ + shift);
}

std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>
HistoryPlot::TimeInView() const
{
    const auto at = [](double ms) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double, std::milli>(ms)));
    };
    return {at(viewFrom_), at(viewTo_)};
}

void HistoryPlot::TimeRangeChanged(qreal from, qreal to)
{
    // The chart's own zoom (the rubber band, a right click) moved the axis.
    if (placing_ || (from == viewFrom_ && to == viewTo_)) {
        return;
    }
    SetView(from, to);
}

double HistoryPlot::PlotWidth() const
{
    const double area = chart()->plotArea().width();
    return area > 10 ? area : std::max(100, width() - 80);
}

HistoryPlot::Scale HistoryPlot::FrequencyScale(std::size_t first, std::size_t last) const
{
    const auto& entries = record_->Entries();
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    int decimals = 0;
    for (const bool good : {true, false}) {
        for (std::size_t i = first; i < last; ++i) {
            const readings::Reading& reading = entries[i].reading;
            const Kind kind = reading.Kind();
            if (good ? kind == Kind::Good : kind == Kind::Marked) {
                const double hz = readings::ReadingStatistics::ValueOf(reading);
                low = std::min(low, hz);
                high = std::max(high, hz);
                decimals = std::max(decimals, readings::ReadingStatistics::DecimalsOf(reading));
            }
        }
        // The marked readings only where there is no good one to follow.
        if (low <= high) {
            break;
        }
    }
    if (low > high) {
        low = 0;
        high = 1;
    }
    const double height = std::max(60.0, chart()->plotArea().height());
    const double ticks = std::clamp(height / 45, 2.0, 10.0);
    // No step finer than the readings are known: whole hertz for counts, a
    // thousandth of a hertz for values timed to a few millihertz.
    const double finest = std::pow(10.0, -decimals);
    const double step = std::max(finest, RoundStep(std::max(high - low, finest) / ticks));
    Scale scale;
    scale.step = step;
    scale.decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, decimals);
    scale.low = std::floor(low / step) * step;
    scale.high = std::ceil(high / step) * step;
    if (scale.high <= scale.low) {
        scale.high = scale.low + step;
    }
    return scale;
}

std::pair<std::size_t, std::size_t> HistoryPlot::InView() const
{
    const auto& entries = record_->Entries();
    const auto before = [](const readings::RecordedReading& entry, double ms) {
        return MsOf(entry.time) < ms;
    };
    const auto first = std::lower_bound(entries.begin(), entries.end(), viewFrom_, before);
    const auto last = std::lower_bound(first, entries.end(), viewTo_, before);
    return {static_cast<std::size_t>(first - entries.begin()),
            static_cast<std::size_t>(last - entries.begin())};
}

HistoryPlot::Drawn HistoryPlot::Thin(std::size_t first, std::size_t last, double bottom, double top) const
{
    const auto& entries = record_->Entries();
    const double columns = std::max(1.0, PlotWidth());
    const double columnMs = (viewTo_ - viewFrom_) / columns;
    // Marked readings outside the scale stand just inside its edge.
    const double inset = (top - bottom) * kEdgeInset;
    Drawn drawn;
    drawn.each = double(last - first) <= columns * kReadingsPerColumn;
    LineState lines[2];
    for (std::size_t i = first; i < last;) {
        // One reading, or one pixel column's worth of them.
        const double columnEnd =
            drawn.each
                ? -std::numeric_limits<double>::infinity()
                : viewFrom_ + (std::floor((MsOf(entries[i].time) - viewFrom_) / columnMs) + 1) * columnMs;
        Column column;
        do {
            column.Take(entries[i], lines);
            ++i;
        } while (i < last && MsOf(entries[i].time) < columnEnd);
        column.DrawInto(drawn, bottom + inset, top - inset);
    }
    return drawn;
}

void HistoryPlot::Column::Take(const readings::RecordedReading& entry, LineState (&lines)[2])
{
    const QPointF point(MsOf(entry.time), readings::ReadingStatistics::ValueOf(entry.reading));
    const Kind kind = entry.reading.Kind();
    for (std::size_t p = 0; p < 2; ++p) {
        LineState& line = lines[p];
        if (kind == Kind::Good && p == IndexOf(entry.port)) {
            breakBefore[p] = breakBefore[p] || line.interrupted || point.x() - line.lastMs > kGapMs;
            line = {point.x(), false};
        } else if (!readings::IsMeasurement(kind) || p != IndexOf(entry.port)) {
            // The other port measured, or none: this port's signal was not.
            line.interrupted = true;
        }
    }
    switch (kind) {
    case Kind::Good: {
        Extremes& e = good[IndexOf(entry.port)];
        if (point.y() < e.least.y()) {
            e.least = point;
        }
        if (point.y() > e.most.y()) {
            e.most = point;
        }
        break;
    }
    case Kind::Marked:
        if (point.y() < lowestMarked.y()) {
            lowestMarked = point;
        }
        break;
    case Kind::NoPort:
    case Kind::Blind:
        portless = true;
        portlessAt = point.x();
        break;
    }
}

void HistoryPlot::Column::DrawInto(Drawn& drawn, double lowest, double highest) const
{
    for (std::size_t p = 0; p < 2; ++p) {
        const Extremes& e = good[p];
        if (e.least.y() > e.most.y()) {
            continue;
        }
        if (breakBefore[p] && !drawn.good[p].isEmpty()) {
            drawn.breaks[p] << drawn.good[p].size();
        }
        // In time order, so that the line goes through both.
        const bool leastFirst = e.least.x() <= e.most.x();
        drawn.good[p] << (leastFirst ? e.least : e.most);
        if (e.least != e.most) {
            drawn.good[p] << (leastFirst ? e.most : e.least);
        }
    }
    if (std::isfinite(lowestMarked.y())) {
        drawn.marked << QPointF(lowestMarked.x(), std::clamp(lowestMarked.y(), lowest, highest));
    }
    if (portless) {
        drawn.noPort << QPointF(portlessAt, lowest);
    }
}

void HistoryPlot::Rebuild()
{
    const auto [first, last] = InView();
    const Scale scale = FrequencyScale(first, last);
    // A margin beyond the round ticks, so that a reading on the first or
    // last tick is drawn whole; no tick falls in it.
    const double margin = (scale.high - scale.low) * 0.04;
    const double bottom = scale.low - margin;
    const double top = scale.high + margin;
    const Drawn drawn = Thin(first, last, bottom, top);

    placing_ = true;
    PlaceFrequencyScale(bottom, top, scale);
    timeAxis_->setRange(viewFrom_, viewTo_);
    PlaceTimeTicks();
    placing_ = false;
    for (std::size_t p = 0; p < 2; ++p) {
        good_[p]->replace(drawn.good[p]);
    }
    DrawStretches(drawn);
    marked_->replace(drawn.marked);
    noPort_->replace(drawn.noPort);
    QList<QPointF> restart;
    const double since = MsOf(record_->StatisticsSince());
    if (record_->Restarted() && since > viewFrom_ && since < viewTo_) {
        restart << QPointF(since, bottom) << QPointF(since, top);
    }
    restart_->replace(restart);
    ShowInLegend();
    Describe();
}

void HistoryPlot::PlaceFrequencyScale(double bottom, double top, const Scale& scale)
{
    // Qt Charts lays out a tick item for every tick of a dynamic axis at each
    // change of its range or interval, at the other's value of that moment: a
    // range of 100 kHz set under the interval of 1 Hz that 440 Hz readings
    // had would make some 10^5 items and hold the gates up for minutes. The
    // interval is widened first, so that at no moment is it narrower than
    // both the old and the new scale's, and no layout has more ticks than
    // the wider of the two scales.
    const double wider = std::max(frequencyAxis_->tickInterval(), scale.step);
    frequencyAxis_->setTickInterval(wider);
    frequencyAxis_->setRange(bottom, top);
    frequencyAxis_->setTickAnchor(scale.low);
    frequencyAxis_->setTickInterval(scale.step);
    frequencyAxis_->setLabelFormat(QStringLiteral("%.%1f Hz").arg(scale.decimals));
}

QLineSeries& HistoryPlot::Stretch(std::size_t port, qsizetype index)
{
    QList<QLineSeries*>& pool = stretches_[port];
    while (pool.size() <= index) {
        auto* stretch = new QLineSeries(chart()); // owned by Qt's parent, then the chart
        chart()->addSeries(stretch);
        stretch->attachAxis(timeAxis_);
        stretch->attachAxis(frequencyAxis_);
        for (QLegendMarker* marker : chart()->legend()->markers(stretch)) {
            marker->setVisible(false);
        }
        stretch->setPen(pens_[port]);
        stretch->setMarkerSize(5);
        stretch->setVisible(good_[port]->isVisible());
        pool << stretch;
    }
    return *pool[index];
}

void HistoryPlot::DrawStretches(const Drawn& drawn)
{
    for (std::size_t p = 0; p < 2; ++p) {
        // The longest gaps break the line, at most kMostStretches of them.
        QList<qsizetype> breaks = drawn.breaks[p];
        if (breaks.size() >= kMostStretches) {
            const QList<QPointF>& points = drawn.good[p];
            std::sort(breaks.begin(), breaks.end(), [&points](qsizetype a, qsizetype b) {
                return points[a].x() - points[a - 1].x() > points[b].x() - points[b - 1].x();
            });
            breaks.resize(kMostStretches - 1);
            std::sort(breaks.begin(), breaks.end());
        }
        breaks << drawn.good[p].size();
        qsizetype from = 0;
        qsizetype used = 0;
        for (const qsizetype to : breaks) {
            QLineSeries& stretch = Stretch(p, used++);
            stretch.replace(drawn.good[p].mid(from, to - from));
            stretch.setPointsVisible(drawn.each);
            from = to;
        }
        for (qsizetype rest = used; rest < stretches_[p].size(); ++rest) {
            stretches_[p][rest]->clear();
        }
    }
}

void HistoryPlot::ShowInLegend()
{
    // The legend names what there is to see, and only that; an empty plot
    // still names the port it waits for.
    QLegend* legend = chart()->legend();
    for (QXYSeries* series :
         std::initializer_list<QXYSeries*>{good_[0], good_[1], marked_, noPort_, restart_}) {
        for (QLegendMarker* marker : legend->markers(series)) {
            marker->setVisible(series->count() > 0 || (series == good_[0] && record_->Entries().empty()));
        }
    }
}

void HistoryPlot::PlaceTimeTicks()
{
    const double span = viewTo_ - viewFrom_;
    const double wanted = std::max(3.0, PlotWidth() / 90);
    double step = kTimeSteps.back();
    for (const double candidate : kTimeSteps) {
        if (span / candidate <= wanted) {
            step = candidate;
            break;
        }
    }
    const QStringList old = timeAxis_->categoriesLabels();
    for (const QString& label : old) {
        timeAxis_->remove(label);
    }
    // Round in local time: a tick every step after local midnight.
    const double offset =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(viewFrom_)).offsetFromUtc() * 1e3;
    const bool days = span > 20 * 3600e3;
    //: QDateTime format of a time axis label with the day
    const QString withDay = tr("d. M. HH:mm");
    //: QDateTime format of a time axis label with the seconds
    const QString withSeconds = tr("HH:mm:ss");
    //: QDateTime format of a time axis label to the minute
    const QString toMinute = tr("HH:mm");
    const QString format = days ? withDay : step < 60e3 ? withSeconds : toMinute;
    timeAxis_->setStartValue(viewFrom_);
    for (double tick = std::ceil((viewFrom_ + offset) / step) * step - offset; tick < viewTo_; tick += step) {
        if (tick <= viewFrom_) {
            continue;
        }
        timeAxis_->append(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(tick)).toString(format), tick);
    }
    timeAxis_->setTitleText(tr("Místní čas (%1)").arg(ZoneAt(viewTo_)));
}

void HistoryPlot::Describe()
{
    const auto& entries = record_->Entries();
    if (entries.empty()) {
        setAccessibleDescription(tr("Zatím žádné údaje."));
        return;
    }
    // The last reading as it is drawn: its precise value where it has one.
    const readings::Reading& last = entries.back().reading;
    const QString value = last.precise ? FrequencyText::Value(*last.precise) : QString::number(last.hz);
    setAccessibleDescription(
        tr("%n údajů, poslední %1 Hz.", nullptr, static_cast<int>(entries.size())).arg(value));
}

QString HistoryPlot::ReadingAt(QPointF position) const
{
    constexpr double kReach = 8; // pixels
    const auto& entries = record_->Entries();
    const QPointF inChart = chart()->mapFromScene(mapToScene(position.toPoint()));
    const double at = chart()->mapToValue(inChart, good_[0]).x();
    const double pixelMs = (viewTo_ - viewFrom_) / std::max(1.0, PlotWidth());
    const auto before = [](const readings::RecordedReading& entry, double ms) {
        return MsOf(entry.time) < ms;
    };
    auto it = std::lower_bound(entries.begin(), entries.end(), at - kReach * pixelMs, before);
    const readings::RecordedReading* nearest = nullptr;
    double nearestDistance = kReach;
    const double low = frequencyAxis_->min();
    const double high = frequencyAxis_->max();
    // A few hundred readings at most: where they are denser, a column's.
    for (int looked = 0; it != entries.end() && MsOf(it->time) <= at + kReach * pixelMs && looked < 400;
         ++it, ++looked) {
        const Kind kind = it->reading.Kind();
        if (kind == Kind::Good && !good_[IndexOf(it->port)]->isVisible()) {
            continue;
        }
        // Marked readings and portless gates stand at the plot's edge when
        // their value lies beyond it; they are found where they are drawn.
        const double inset = (high - low) * kEdgeInset;
        const double drawnHz =
            !readings::IsMeasurement(kind)
                ? low + inset
                : std::clamp(readings::ReadingStatistics::ValueOf(it->reading), low + inset, high - inset);
        const QPointF drawn = PointOf(it->time, drawnHz);
        const double distance = std::hypot(drawn.x() - position.x(), drawn.y() - position.y());
        if (distance <= nearestDistance) {
            nearest = &*it;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr) {
        return {};
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nearest->time.time_since_epoch());
    //: QDateTime format of a reading's time under the pointer
    const QString time = QDateTime::fromMSecsSinceEpoch(ms.count()).toString(tr("d. M. yyyy H:mm:ss"));
    const readings::Reading& reading = nearest->reading;
    const QString value =
        reading.precise ? FrequencyText::Within(*reading.precise) : FrequencyText::Hz(reading.hz, 0);
    QString text =
        QStringLiteral("%1: %2\n%3").arg(QString::fromUtf8(readings::NameOf(nearest->port)), value, time);
    if (nearest->reading.mark.marked) {
        text += u'\n' + tr("Označený údaj: %1").arg(QString::fromStdString(nearest->reading.mark.note));
    }
    return text;
}

void HistoryPlot::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    const QString reading = ReadingAt(event->position());
    if (reading.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(event->globalPosition().toPoint(), reading, this);
    }
}

QPointF HistoryPlot::PointOf(std::chrono::system_clock::time_point time, double hz) const
{
    const QPointF scene = chart()->mapToPosition(QPointF(MsOf(time), hz), good_[0]);
    return mapFromScene(chart()->mapToScene(scene));
}

QSize HistoryPlot::sizeHint() const
{
    return {520, 300};
}

QSize HistoryPlot::minimumSizeHint() const
{
    return {200, 150};
}

void HistoryPlot::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    // A low plot keeps its height for the readings: the legend goes beside.
    chart()->legend()->setAlignment(height() < 260 ? Qt::AlignRight : Qt::AlignBottom);
    // More room, more columns and ticks.
    Rebuild();
}

void HistoryPlot::keyPressEvent(QKeyEvent* event)
{
    const double middle = (viewFrom_ + viewTo_) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomTime(0.5, middle);
        break;
    case Qt::Key_Minus:
        ZoomTime(2, middle);
        break;
    case Qt::Key_Left:
        PanTime(-0.25);
        break;
    case Qt::Key_Right:
        PanTime(0.25);
        break;
    case Qt::Key_Home:
    case Qt::Key_0:
        ShowWhole();
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HistoryPlot::wheelEvent(QWheelEvent* event)
{
    const QPointF inChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const double at = chart()->mapToValue(inChart, good_[0]).x();
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        ZoomTime(std::pow(0.8, steps), std::clamp(at, viewFrom_, viewTo_));
    }
    event->accept();
}

void HistoryPlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    ShowWhole();
    event->accept();
}

void HistoryPlot::changeEvent(QEvent* event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        ApplyTheme();
    }
}

} // namespace ui::history
