// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"
#include "readings/Reading.h"
#include "readings/ReadingRecord.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace record {
class RecordWriter;
}

class QLabel;
class QWidget;

namespace ui::history {

class HistoryWindow;
class ReadingMenu;
class SaveTarget;

/// What the main window keeps of its readings and offers on them: the
/// record, the reading's context menu and the history window.
///
/// It is fed after each gate, never inside one. The history window opens at
/// once, also inside a gate (its plot draws at most a few points per pixel
/// column, whatever the readings); starting the statistics afresh and saving
/// wait for the gate's end, since a file dialog inside a gate's pump would
/// hold the gate up. Copying the reading is done at once; it costs nothing.
///
/// Every reading also goes to the record of readings on disk, written on a
/// thread of its own (record::RecordWriter), and the history window can show
/// a longer span of that record, read on a worker thread.
class ReadingHistory : public QObject {
    Q_OBJECT

public:
    /// True while a gate runs.
    using GateRunning = std::function<bool()>;

    /// Spans of the record the history window shows.
    enum class Span { SinceStart, Day, Week };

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
    const readings::ReadingRecord& Shown() const { return past_ ? *past_ : record_; }
    Span ShownSpan() const { return span_; }
    /// Shows `span`; a longer one is read from the record on disk on a
    /// worker thread, and shown once it is in (ShownChanged).
    void ShowSpan(Span span);
    /// The most readings a span reads from the record on disk (a week of one
    /// program's gates, some 35 MB in memory); a span that holds more (two
    /// programs measuring) shows its latest ones and says so.
    static constexpr std::size_t kSpanLimit = 7u * 24 * 2400;
    /// Another limit, for a test to reach it with a few readings.
    void LimitSpan(std::size_t readings) { spanLimit_ = readings; }
    /// What the window says of a span cut at the limit; empty when it is whole.
    QString SpanCut() const;
    /// Waits, at most a moment, until the record on disk holds every
    /// reading so far; the record goes on.
    void FlushRecord();
    /// The record's end: waits a moment for what is queued, gives up the
    /// rest and tells what the run lost. Touches nothing of Qt, so it may run
    /// at exit.
    void FinishRecord();
    /// Writes what is queued and closes the record, whole in its database
    /// file (the write-ahead log checkpointed into it): the window's end,
    /// which runs no destructors. Nothing is recorded after it.
    void CloseRecord();
    /// The record's problem, while it lasts; empty when all is well.
    QString RecordProblem() const;
    ReadingMenu& Menu() const { return *menu_; }
    /// The history window once it has been opened; null before.
    HistoryWindow* Window() const { return history_.get(); }

    void OpenHistory();
    void RestartStatistics();
    /// Asks for a file name (a dialog that blocks nothing but the history
    /// window) and writes the record there as CSV.
    void SaveCsv();
    /// Writes the record as CSV to `path`, replacing the file at once, never
    /// in part; tells the user when it fails (a message that blocks nothing
    /// but its window). Writes regular files only (SaveTarget).
    bool WriteCsv(const QString& path);

private:
    QString Refusal(const SaveTarget& target) const;
    void TellSaveFailed(const QString& path, const QString& why);
    QString ReadingText() const;
    /// What a save writes: the span shown, or the part of it the plot is
    /// zoomed to.
    std::string ShownCsv() const;
    /// The window that the dialogs belong to.
    QWidget* Owner() const;
    void BetweenGates(std::function<void()> action);
    void StartRecord();
    /// A span read, joined with this run's readings up to `upTo`.
    struct SpanShown {
        std::unique_ptr<readings::ReadingRecord> record;
        bool cut = false;
        std::chrono::system_clock::time_point upTo;
    };
    /// The readings of the disk and of this run from `from` on, each once, in
    /// time order.
    static std::unique_ptr<readings::ReadingRecord>
    JoinedSpan(std::chrono::system_clock::time_point from, std::vector<readings::RecordedReading> disk,
               const std::vector<readings::RecordedReading>& ours);
    void SpanRead(Span span, const std::shared_ptr<SpanShown>& shown);

    QWidget& window_;
    GateRunning gateRunning_;
    readings::ReadingRecord record_;
    std::unique_ptr<readings::ReadingRecord> past_;
    Span span_ = Span::SinceStart;
    /// Counts the spans asked for: a read that a later request overtook is
    /// dropped when it comes in.
    std::uint64_t spanRequests_ = 0;
    std::size_t spanLimit_ = kSpanLimit;
    /// Where a span cut at the limit begins.
    std::optional<std::chrono::system_clock::time_point> spanCutFrom_;
    /// Where the record on disk is; empty with no record.
    std::string recordFile_;
    /// Why no record is kept at all (no home folder); empty otherwise.
    QString noRecord_;
    std::unique_ptr<record::RecordWriter> writer_;
    ReadingMenu* menu_ = nullptr;
    /// A window of its own, not a child of the main window: what it asks
    /// (the save dialog, a failed save's box) is modal to it alone, and the
    /// main window, its port choice and its end stay at hand meanwhile.
    std::unique_ptr<HistoryWindow> history_;
    std::vector<std::function<void()>> afterGate_;
};

} // namespace ui::history
