// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/ReadingRecord.h"

#include <QRectF>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <vector>

class QPainter;

namespace ui {

/// The readings of the record against time, drawn with Qt's own painter.
///
/// Good readings are a black line with a dot each; marked readings (which
/// may be low) stand apart as red crosses, in the warning red of the main
/// window's reading; gates without a port are grey ticks on the time axis.
/// A dashed line shows where the statistics were last started afresh.
///
/// A paint costs the width of the plot, not the length of the record (a
/// paint may fall inside a gate): where readings are more than a quarter of
/// the pixel columns, each column shows the span of its good readings, its
/// lowest marked one and whether a gate in it had no port. The scales and
/// the columns are worked out in Refresh, between gates (and again when the
/// plot is resized); a paint only draws.
class HistoryPlot : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPlot(const meter::ReadingRecord& record, QWidget* parent = nullptr);

    /// Takes the record's present readings: new scales, a new description
    /// for screen readers, and a repaint.
    void Refresh();

    /// The area inside the axes, in the widget's pixels.
    QRectF PlotArea() const;
    /// Where a reading of `hz` at `time` is drawn, in the widget's pixels.
    QPointF PointOf(std::chrono::system_clock::time_point time, std::int32_t hz) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Scales {
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 1;
        double lowHz = 0;
        double highHz = 1;
    };

    /// What one pixel column shows when the readings are many.
    struct Column {
        double goodLeast;
        double goodMost;
        double markedLeast;
        bool noPort;
    };

    void Rescale();
    void PlaceArea();
    void BuildColumns();
    void Describe();
    void DrawAxes(QPainter& painter) const;
    void DrawRestart(QPainter& painter) const;
    void DrawEach(QPainter& painter) const;
    void DrawColumns(QPainter& painter) const;
    void DrawCross(QPainter& painter, QPointF at) const;
    void DrawNoPortTick(QPainter& painter, double x) const;
    double XOf(std::int64_t ms) const;
    double YOf(double hz) const;

    const meter::ReadingRecord& record_;
    Scales scales_;
    QRectF area_;
    /// Empty while the readings are few enough to be drawn one by one.
    std::vector<Column> columns_;
};

} // namespace ui
