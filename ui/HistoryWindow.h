// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/ReadingRecord.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace ui {

class HistoryPlot;

/// The history of the readings beside the main window: the plot, the
/// statistics since they were last started afresh, and the buttons that
/// start them afresh and save the record as CSV. It shows the record; what
/// its buttons ask for is done by whoever owns the record (signals), which
/// waits for the end of a running gate.
///
/// A window of its own that belongs to the main window: it takes the main
/// window's grey and font, and ends with it.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    HistoryWindow(const meter::ReadingRecord& record, QWidget& owner);

    /// Shows the record's present readings and statistics.
    void Refresh();

    HistoryPlot& Plot() const { return *plot_; }

signals:
    void RestartRequested();
    void SaveRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* AddRow(QGridLayout& grid, const char* name, const QString& caption, const QString& help = {});
    void BuildButtons(QGridLayout& grid);

    /// The plot spans the rows of the statistics beside it.
    static constexpr int kStatisticsRows = 9;

    const meter::ReadingRecord& record_;
    int rows_ = 0;
    HistoryPlot* plot_ = nullptr;
    QLabel* since_ = nullptr;
    QLabel* good_ = nullptr;
    QLabel* minimum_ = nullptr;
    QLabel* maximum_ = nullptr;
    QLabel* mean_ = nullptr;
    QLabel* deviation_ = nullptr;
    QLabel* marked_ = nullptr;
    QLabel* noPort_ = nullptr;
    QLabel* kept_ = nullptr;
};

} // namespace ui
