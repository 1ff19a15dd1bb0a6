// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/RecordedReading.h"
#include "record/SqliteDatabase.h"
#include "record/SqliteStatement.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record {

/// The record of readings in its SQLite database, as the window and the
/// logger share it.
///
/// Opened for writing it runs in write-ahead-log mode with every commit
/// synced, and each reading is a transaction of its own: a crash or a power
/// cut loses at most the reading being written, and a reader (the history
/// window, the sqlite3 shell) never waits for a writer nor sees half a
/// reading. Another program writing at the same moment is waited for (up to
/// kBusyWait), which only ever holds up the thread that writes.
///
/// Every failure throws SqliteError.
class ReadingStore {
public:
    using Clock = std::chrono::system_clock;
    using Access = SqliteDatabase::Access;

    /// Readings older than this are dropped from the record.
    static constexpr std::chrono::days kKeptFor{31};
    static constexpr std::chrono::milliseconds kBusyWait{5000};

    /// Opens the database, and for writing creates it, its folder (only for
    /// the user, 0700) and its tables, or migrates an older one. Only an
    /// empty new file or the record itself is written (RecordFile,
    /// RecordSchema::CheckWritable): anything else throws before a change.
    ReadingStore(const std::filesystem::path& file, Access access);

    /// Appends one reading, taken by `program`, in a transaction of its own.
    void Append(const readings::RecordedReading& entry, std::string_view program);
    /// Drops the readings taken before `oldest`; returns how many.
    std::size_t DropBefore(Clock::time_point oldest);
    /// How many readings were taken before `oldest`.
    std::size_t CountBefore(Clock::time_point oldest) const;
    /// The time of the newest reading; none in an empty record.
    std::optional<Clock::time_point> Newest() const;
    /// The readings taken from `from` up to (not including) `to`, oldest
    /// first; at most `limit` of them, the latest ones where there are more.
    std::vector<readings::RecordedReading> Between(Clock::time_point from, Clock::time_point to,
                                                   std::size_t limit) const;

    /// Moves the write-ahead log into the database file and empties it, so
    /// that the file alone holds every reading (a copy of it, a backup).
    void Checkpoint();

    static std::optional<readings::ComPort> PortNamed(std::string_view name);

private:
    /// Makes the folder of a file to be written, and returns the file.
    static const std::filesystem::path& WithFolder(const std::filesystem::path& file, Access access);

    SqliteDatabase database_;
    std::optional<SqliteStatement> append_;
};

} // namespace record
