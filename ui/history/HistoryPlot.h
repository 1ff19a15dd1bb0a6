// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ReadingRecord.h"

#include <QChartView>

#include <QList>
#include <QLocale>
#include <QPen>
#include <QPointF>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

class QCategoryAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace ui::history {

/// The readings of the record against time, drawn by Qt Charts.
///
/// One line per port for the good readings; marked readings (which may be
/// low) as crosses in the warning red, and gates without a port as grey
/// ticks at the foot of the plot, each with its entry in the legend. A dashed
/// line shows where the statistics were last started afresh. The time axis
/// has round ticks in local time and names the zone; the frequency axis round
/// ticks in Hz. The frequency scale follows the good readings in view: a
/// marked reading outside it is drawn at its edge and stretches nothing.
/// A reading is drawn at its precise value where its gate timed one, and
/// the scale's ticks go no finer than the finest value in view is known.
///
/// The mouse zooms in on a span of time (drag across it, or the wheel) and
/// out (right click); the keyboard zooms with + and -, pans with the arrow
/// keys, and Home (or a double click) shows the whole record again.
///
/// Whatever the length of the record, the plot draws at most a few points per
/// pixel column: where readings are more than that, each column shows the
/// least and greatest good reading of each port, its lowest marked one and
/// whether a gate in it had no port.
class HistoryPlot : public QChartView {
    Q_OBJECT

public:
    explicit HistoryPlot(const readings::ReadingRecord& record, QWidget* parent = nullptr);

    /// Shows another record, whole.
    void ShowRecord(const readings::ReadingRecord& record);
    /// Takes the record's present readings; a plot showing the whole record
    /// follows the new ones, a zoomed one stays where it is.
    void Refresh();

    void ShowWhole();
    bool Zoomed() const noexcept { return zoomed_; }
    /// Zooms the time axis by `factor` (below 1 zooms in) around `atMs`.
    void ZoomTime(double factor, double atMs);
    /// Moves the span in view by `fraction` of its length (later when > 0).
    void PanTime(double fraction);
    /// The span of time in view.
    std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>
    TimeInView() const;

    QValueAxis& FrequencyAxis() const { return *frequencyAxis_; }
    QCategoryAxis& TimeAxis() const { return *timeAxis_; }
    QLineSeries& GoodSeries(readings::ComPort port) const;
    /// The stretches that draw a port's line, each unbroken; some may be empty.
    const QList<QLineSeries*>& Stretches(readings::ComPort port) const;
    QScatterSeries& MarkedSeries() const { return *marked_; }
    QScatterSeries& NoPortSeries() const { return *noPort_; }
    QLineSeries& RestartLine() const { return *restart_; }
    /// Where a reading of `hz` at `time` is drawn, in the widget's pixels.
    QPointF PointOf(std::chrono::system_clock::time_point time, double hz) const;

    /// What the pointer is over: the reading nearest to it within a few
    /// pixels (its port, value, with its ± where it is precise, time and,
    /// for a marked one, why), or nothing.
    QString ReadingAt(QPointF position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Scale {
        double low = 0;
        double high = 1;
        double step = 1;
        /// The decimals of the step, for the ticks' labels.
        int decimals = 0;
    };

    /// The points a rebuild draws.
    struct Drawn {
        QList<QPointF> good[2];
        QList<QPointF> marked;
        QList<QPointF> noPort;
        /// Where each port's line breaks: indexes into good[p] that begin a
        /// stretch of their own (after a gap, a run's end, the other port).
        QList<qsizetype> breaks[2];
        /// Every reading is drawn, with its dot.
        bool each = true;
    };

    /// What a port's line went through since its last good reading.
    struct LineState {
        double lastMs = -std::numeric_limits<double>::infinity();
        bool interrupted = false;
    };

    /// The readings of one pixel column, or one reading: each port's least
    /// and greatest good reading, the lowest marked one, a gate without a port.
    struct Column {
        struct Extremes {
            QPointF least{0, std::numeric_limits<double>::infinity()};
            QPointF most{0, -std::numeric_limits<double>::infinity()};
        };
        Extremes good[2];
        QPointF lowestMarked{0, std::numeric_limits<double>::infinity()};
        bool portless = false;
        double portlessAt = 0;
        /// A port's line breaks before this column.
        bool breakBefore[2] = {false, false};

        /// Takes the reading; `lines` follows each port's line across columns.
        void Take(const readings::RecordedReading& entry, LineState (&lines)[2]);
        /// Marked readings and gates without a port kept within lowest and highest.
        void DrawInto(Drawn& drawn, double lowest, double highest) const;
    };

    void BuildChart();
    void ApplyTheme();
    void WholeSpan();
    void SetView(double fromMs, double toMs);
    void Rebuild();
    /// The readings in view, as indexes into the record.
    std::pair<std::size_t, std::size_t> InView() const;
    Drawn Thin(std::size_t first, std::size_t last, double bottom, double top) const;
    /// Sets the frequency axis to `bottom`..`top` with the ticks of `scale`.
    void PlaceFrequencyScale(double bottom, double top, const Scale& scale);
    void ShowInLegend();
    /// Draws each port's line in stretches, broken at `drawn`'s breaks.
    void DrawStretches(const Drawn& drawn);
    QLineSeries& Stretch(std::size_t port, qsizetype index);
    /// A click on a legend entry hides its series, another shows it again.
    void LetTheLegendHide();
    Scale FrequencyScale(std::size_t first, std::size_t last) const;
    void PlaceTimeTicks();
    void Describe();
    double PlotWidth() const;
    void TimeRangeChanged(qreal from, qreal to);

    const readings::ReadingRecord* record_;
    QValueAxis* frequencyAxis_ = nullptr;
    QCategoryAxis* timeAxis_ = nullptr;
    /// Each port's good readings, for the legend, the tooltip and tests; its
    /// line is drawn by `stretches_`, which break where the readings do.
    QLineSeries* good_[2] = {nullptr, nullptr};
    QList<QLineSeries*> stretches_[2];
    QPen pens_[2];
    QScatterSeries* marked_ = nullptr;
    QScatterSeries* noPort_ = nullptr;
    QLineSeries* restart_ = nullptr;
    double viewFrom_ = 0;
    double viewTo_ = 1;
    bool zoomed_ = false;
    /// Set while the plot itself moves the axes.
    bool placing_ = false;
};

} // namespace ui::history
