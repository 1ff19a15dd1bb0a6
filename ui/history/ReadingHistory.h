// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"
#include "readings/Reading.h"
#include "readings/ReadingRecord.h"
#include "ui/history/DiskRecord.h"
#include "ui/history/SpanLoader.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace ui::history {

class CsvSave;
class HistoryWindow;
class ReadingMenu;

/// What the main window keeps of its readings and offers on them: the
/// run's readings, which it hands to the record on disk (DiskRecord), to the
/// span shown (SpanLoader), to the reading's context menu and to the history
/// window, which saves them (CsvSave).
///
/// It is fed after each gate, never inside one. The history window opens at
/// once, also inside a gate (its plot draws at most a few points per pixel
/// column, whatever the readings); starting the statistics afresh and saving
/// wait for the gate's end, since a file dialog inside a gate's pump would
/// hold the gate up. Copying the reading is done at once; it costs nothing.
class ReadingHistory : public QObject {
    Q_OBJECT

public:
    /// True while a gate runs.
    using GateRunning = std::function<bool()>;
    /// Spans of the record the history window shows.
    using Span = SpanLoader::Span;

    ReadingHistory(QWidget& window, QLabel& reading, GateRunning gateRunning);
    ~ReadingHistory() override;

    ReadingHistory(const ReadingHistory&) = delete;
    ReadingHistory& operator=(const ReadingHistory&) = delete;

    /// Records the latest gate's reading, taken on `port`, at the present
    /// time, shows it in the history window if that is open, then does what
    /// waited for the gate's end.
    void Add(const readings::Reading& reading, readings::ComPort port);
    /// Records a reading with a time of its own.
    void Add(readings::RecordedReading entry);

    /// The readings of this run.
    const readings::ReadingRecord& Record() const { return record_; }
    /// What the history window shows: this run, or a longer span of the
    /// record on disk once it has been read.
    const readings::ReadingRecord& Shown() const { return spans_.Shown(); }
    Span ShownSpan() const { return spans_.ShownSpan(); }
    /// Shows `span`; a longer one is read from the record on disk on a
    /// worker thread, and shown once it is in.
    void ShowSpan(Span span) { spans_.Load(span); }
    /// Another limit of the readings a span reads (SpanLoader::kSpanLimit),
    /// for a test to reach it with a few readings.
    void LimitSpan(std::size_t readings) { spans_.Limit(readings); }
    /// What the window says of a span cut at the limit; empty when it is whole.
    QString SpanCut() const;
    /// Waits, at most a moment, until the record on disk holds every
    /// reading so far; the record goes on.
    void FlushRecord() { disk_.Flush(); }
    /// The record's end (DiskRecord::Finish); may run at exit.
    void FinishRecord() { disk_.Finish(); }
    /// Writes what is queued and closes the record, whole in its database
    /// file: the window's end, which runs no destructors. Nothing is
    /// recorded after it.
    void CloseRecord() { disk_.Close(); }
    /// The record's problem, while it lasts; empty when all is well.
    QString RecordProblem() const { return disk_.Problem(); }
    ReadingMenu& Menu() const { return *menu_; }
    /// The history window once it has been opened; null before.
    HistoryWindow* Window() const { return history_.get(); }

    void OpenHistory();
    void RestartStatistics();
    /// Asks for a file name (a dialog that blocks nothing but the history
    /// window) and writes the readings shown there as CSV.
    void SaveCsv();
    /// Writes the readings shown as CSV to `path` (CsvSave::Write).
    bool WriteCsv(const QString& path);

private:
    QString ReadingText() const;
    /// What a save writes: the span shown, or the part of it the plot is
    /// zoomed to.
    std::string ShownCsv() const;
    /// The window that the dialogs belong to.
    QWidget* Owner() const;
    void BetweenGates(std::function<void()> action);
    void SpanLoaded();

    QWidget& window_;
    QLabel& reading_;
    GateRunning gateRunning_;
    readings::ReadingRecord record_;
    DiskRecord disk_;
    SpanLoader spans_;
    ReadingMenu* menu_ = nullptr;
    CsvSave* save_ = nullptr;
    /// A window of its own, not a child of the main window: what it asks
    /// (the save dialog, a failed save's box) is modal to it alone, and the
    /// main window, its port choice and its end stay at hand meanwhile.
    std::unique_ptr<HistoryWindow> history_;
    std::vector<std::function<void()>> afterGate_;
};

} // namespace ui::history
