// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ReadingRecord.h"

#include <QCoreApplication>
#include <QString>

#include <memory>
#include <string>

namespace record {
class RecordWriter;
}

namespace ui::history {

/// The window's record of readings on disk, in the user's data folder:
/// every reading goes to it, written on a thread of its own
/// (record::RecordWriter), so that a slow or full disk never holds up a gate.
/// Its problems are told on standard error, once each, and given to the
/// history window while they last.
class DiskRecord {
    Q_DECLARE_TR_FUNCTIONS(ui::history::DiskRecord)

public:
    /// Starts the record at its default place; with no home folder, none.
    DiskRecord();
    ~DiskRecord();

    DiskRecord(const DiskRecord&) = delete;
    DiskRecord& operator=(const DiskRecord&) = delete;

    /// Where the record is on disk; empty with no record.
    const std::string& File() const { return file_; }
    /// Queues `entry` for the disk; nothing once the record is closed.
    void Add(const readings::RecordedReading& entry);
    /// Waits, at most a moment, until the disk holds every reading so far;
    /// the record goes on.
    void Flush();
    /// The record's end: waits a moment for what is queued, gives up the
    /// rest and tells what the run lost. Touches nothing of Qt, so it may run
    /// at exit.
    void Finish();
    /// Writes what is queued and closes the record, whole in its database
    /// file (the write-ahead log checkpointed into it). Nothing is recorded
    /// after it.
    void Close();
    /// The record's problem, while it lasts; empty when all is well.
    QString Problem() const;

private:
    std::string file_;
    /// Why no record is kept at all (no home folder); empty otherwise.
    QString none_;
    std::unique_ptr<record::RecordWriter> writer_;
};

} // namespace ui::history
