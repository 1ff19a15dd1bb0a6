// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"
#include "readings/ReadingRecord.h"

#include <QWidget>

#include <array>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace ui::history {

class HistoryPlot;

/// The history of the readings beside the main window: the plot, the
/// statistics of each port since they were last started afresh (the port of
/// the latest reading first), the span shown (this run, or the last day or
/// week of the record on disk), and the buttons that start the statistics
/// afresh, save what is shown as CSV and show the whole span again. It shows
/// a record; what its buttons ask for is done by whoever owns the record
/// (signals), which waits for the end of a running gate.
///
/// Times are local, with their offset from UTC; the CSV's are UTC.
///
/// A window of its own that belongs to the main window: it takes the main
/// window's font and the system's colours (readable under light and dark
/// themes alike), and ends with it. The statistics stand beside the plot
/// where the window is wide enough for both, else beneath it, scrolled.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    HistoryWindow(const readings::ReadingRecord& record, QWidget& owner);

    /// Shows another record (another span), whole.
    void ShowRecord(const readings::ReadingRecord& record);
    /// Shows the record's present readings and statistics.
    void Refresh();
    /// What is wrong with the record on disk, shown while it lasts.
    void SetRecordProblem(const QString& problem);
    /// What is left out of the span shown, while it is; empty when nothing is.
    void SetSpanCut(const QString& cut);

    HistoryPlot& Plot() const { return *plot_; }

    /// "13. 12. 2026 11:02:13 (UTC+01:00)", in local time.
    static QString LocalTime(std::chrono::system_clock::time_point time);

signals:
    void RestartRequested();
    void SaveRequested();
    /// The span chosen, as ReadingHistory::Span.
    void SpanRequested(int span);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The values of one port's column.
    struct PortColumn {
        QLabel* port = nullptr;
        QLabel* good = nullptr;
        QLabel* minimum = nullptr;
        QLabel* maximum = nullptr;
        QLabel* mean = nullptr;
        QLabel* deviation = nullptr;
        QLabel* marked = nullptr;
        QLabel* noPort = nullptr;
        QLabel* blind = nullptr;
    };

    void BuildStatistics(QGridLayout& grid);
    QLabel* AddCaption(QGridLayout& grid, int row, const QString& caption, const QString& help = {});
    QLabel* AddValue(QGridLayout& grid, int row, int column, const QString& name, QLabel* caption);
    void BuildButtons(QBoxLayout& outer);
    /// Beside the plot or beneath it, as the window's width allows.
    void Arrange();
    /// The window's first size: every label and value whole, where the
    /// screen has room for them.
    QSize FirstSize();
    /// The statistics' panel, whole.
    QSize PanelSize() const;
    void ShowPort(const PortColumn& column, readings::ComPort port);

    const readings::ReadingRecord* record_;
    HistoryPlot* plot_ = nullptr;
    QBoxLayout* body_ = nullptr;
    QWidget* statistics_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QComboBox* span_ = nullptr;
    QLabel* since_ = nullptr;
    std::array<PortColumn, 2> columns_;
    QLabel* kept_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* spanCut_ = nullptr;
};

} // namespace ui::history
