// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/PortKeeper.h"
#include "meter/Reading.h"
#include "meter/ReadingRecord.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QWidget;

namespace ui {

class HistoryWindow;
class ReadingMenu;
class SaveTarget;

/// What the main window keeps of its readings and offers on them: the
/// record, the reading's context menu and the history window.
///
/// It is fed after each gate, never inside one, and whatever the user asks
/// of the history while a gate runs (open it, start the statistics afresh,
/// save the record) waits for that gate's end: a file dialog or a repaint of
/// a day of readings inside a gate's pump would hold the gate up, and with
/// it the reading. Copying the reading is done at once; it costs nothing.
class ReadingHistory : public QObject {
    Q_OBJECT

public:
    /// True while a gate runs.
    using GateRunning = std::function<bool()>;

    ReadingHistory(QWidget& window, QLabel& reading, GateRunning gateRunning);
    ~ReadingHistory() override;

    ReadingHistory(const ReadingHistory&) = delete;
    ReadingHistory& operator=(const ReadingHistory&) = delete;

    /// Records the latest gate's reading, taken on `port`, at the present
    /// time, shows it in the history window if that is open, then does what
    /// waited for the gate's end.
    void Add(const meter::Reading& reading, meter::ComPort port);
    /// Records a reading with a time of its own.
    void Add(meter::RecordedReading entry);

    const meter::ReadingRecord& Record() const { return record_; }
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
    /// The window that the dialogs belong to.
    QWidget* Owner() const;
    void BetweenGates(std::function<void()> action);

    QWidget& window_;
    GateRunning gateRunning_;
    meter::ReadingRecord record_;
    ReadingMenu* menu_ = nullptr;
    /// A window of its own, not a child of the main window: what it asks
    /// (the save dialog, a failed save's box) is modal to it alone, and the
    /// main window, its port choice and its end stay at hand meanwhile.
    std::unique_ptr<HistoryWindow> history_;
    std::vector<std::function<void()>> afterGate_;
};

} // namespace ui
