// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/RecordedReading.h"
#include "record/RecordClocks.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace record {

/// Writes readings to the record on a thread of its own, so that the gates
/// never wait for the disk: Add only queues the reading.
///
/// The queue is bounded (kCapacity readings, some 25 minutes of gates): where
/// the disk falls that far behind, the newest readings are lost and counted,
/// and the meter goes on. A database that cannot be opened or written (a full
/// disk, a read-only folder, a database locked longer than the store waits or
/// damaged) costs the reading being written; the writer opens the database
/// afresh for the next one, so that the record goes on once the cause is gone.
/// Each distinct problem is told once, through `report`, on the writer's
/// thread.
class RecordWriter {
public:
    using Report = std::function<void(const std::string& problem)>;

    static constexpr std::size_t kCapacity = 1024;
    /// How long an end waits for the queue to be written.
    static constexpr std::chrono::milliseconds kEndWait{2000};
    /// How often the writer drops readings older than the record keeps, by
    /// the steady clock (and at every opening).
    static constexpr std::chrono::minutes kDropEvery{60};

    RecordWriter(std::filesystem::path file, std::string program, Report report,
                 std::size_t capacity = kCapacity, RecordClocks clocks = {});
    /// Writes what is queued, waiting at most kEndWait for the disk.
    ~RecordWriter();

    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    /// Queues a reading; never waits for the disk.
    void Add(readings::RecordedReading entry);
    /// Waits until every reading queued so far is written or given up, at
    /// most `within`; true when it was. Safe from any thread.
    bool Flush(std::chrono::milliseconds within);

    /// The program's end: waits as Flush does, gives up what still waits
    /// (Add then queues nothing more), and says what the run did not keep:
    /// the readings lost, those given up, and the one being written (which
    /// the disk may yet keep). Empty when every reading was kept.
    std::string Finish(std::chrono::milliseconds within);

    /// Readings lost: the queue was full, or the database failed them.
    std::uint64_t Lost() const;
    /// The readings lost in this run, for the user; empty when none was.
    std::string LostText() const;
    /// The latest problem, while it lasts; empty once the queue is written again.
    std::string Problem() const;
    const std::filesystem::path& File() const noexcept { return file_; }

private:
    struct Shared;

    std::filesystem::path file_;
    std::shared_ptr<Shared> shared_;
};

} // namespace record
