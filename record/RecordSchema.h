// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace record {

class SqliteDatabase;

/// The layout of the record's database, kept in PRAGMA user_version.
///
/// Version 1: the table `reading` (time in ms since 1970 UTC, port, hz,
/// method, marked, note). Version 2: which program took the reading
/// (`program`), an index by time for the history's ranges, and the view
/// `reading_utc` with the time as ISO 8601 text for the sqlite3 shell.
/// Version 3: the frequency timed from the instants of the rises and its
/// uncertainty (`frequency_hz`, `uncertainty_hz`, in Hz), NULL where the
/// gate timed too few rises and in every row of an earlier version; the view
/// shows them too.
///
/// A database of an older version is brought up to this one step by step,
/// each step in a transaction of its own, so that an interrupted migration
/// leaves a whole version behind. A database of a newer version (a newer
/// program wrote it) is refused, never changed.
class RecordSchema {
public:
    static constexpr int kVersion = 3;

    static int VersionOf(const SqliteDatabase& database);
    /// Before anything is written: throws SqliteError unless the database
    /// is empty (a new file) or is this program's record of a version it
    /// knows, whole by PRAGMA quick_check. Another program's database is
    /// refused (kNotOurs), a newer record too, a damaged one as damaged
    /// (kCorrupt); none of them is changed.
    static void CheckWritable(SqliteDatabase& database);
    /// Throws SqliteError when the database is newer than this program.
    static void Migrate(SqliteDatabase& database);
    /// Whether the rows of a database of `version` have the precise
    /// frequency's columns (a record opened only to be read is not migrated).
    static constexpr bool HasPreciseFrequency(int version) noexcept { return version >= 3; }
};

} // namespace record
