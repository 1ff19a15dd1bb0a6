// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordSchema.h"

#include "language/UserLanguage.h"
#include "record/SqliteDatabase.h"
#include "record/SqliteError.h"
#include "record/SqliteStatement.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>

namespace record {
namespace {

/// The statements that take a database from version n to n + 1, at index n.
constexpr std::array<const char*, RecordSchema::kVersion> kSteps{
    "CREATE TABLE reading ("
    " time_ms INTEGER NOT NULL,"
    " port TEXT NOT NULL,"
    " hz INTEGER NOT NULL,"
    " method TEXT NOT NULL,"
    " marked INTEGER NOT NULL,"
    " note TEXT NOT NULL DEFAULT '');",

    "ALTER TABLE reading ADD COLUMN program TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX reading_by_time ON reading (time_ms);"
    "CREATE VIEW reading_utc AS SELECT"
    " strftime('%Y-%m-%dT%H:%M:%fZ', time_ms / 1000.0, 'unixepoch') AS time,"
    " port, hz, method, marked, note, program FROM reading;",

    // Added columns are NULL in every row already there: no earlier reading
    // is lost or given a precise value it never had.
    "ALTER TABLE reading ADD COLUMN frequency_hz REAL;"
    "ALTER TABLE reading ADD COLUMN uncertainty_hz REAL;"
    "DROP VIEW IF EXISTS reading_utc;"
    "CREATE VIEW reading_utc AS SELECT"
    " strftime('%Y-%m-%dT%H:%M:%fZ', time_ms / 1000.0, 'unixepoch') AS time,"
    " port, hz, method, marked, note, program, frequency_hz, uncertainty_hz FROM reading;",
};

std::int64_t CountOf(SqliteDatabase& database, const char* sql)
{
    SqliteStatement count(database, sql);
    return count.Step() ? count.Integer(0) : 0;
}

[[noreturn]] void RefuseNewer(int found)
{
    throw SqliteError(SqliteError::kNotOurs,
                      language::InUserLanguage("databázi zapsala novější verze programu (formát " +
                                                   std::to_string(found) + "); nechává se, jak je",
                                               "a newer version of the program wrote the database (format " +
                                                   std::to_string(found) + "); it is left as it is"));
}

} // namespace

void RecordSchema::CheckWritable(SqliteDatabase& database)
{
    // The first read of the file: a file that is no database fails here.
    const std::int64_t objects = CountOf(database, "SELECT count(*) FROM sqlite_schema");
    const int version = VersionOf(database);
    if (objects == 0 && version == 0) {
        return; // a new file: nothing in it to keep
    }
    const bool hasReadings =
        CountOf(database, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'reading'") ==
        1;
    if (!hasReadings || version == 0) {
        throw SqliteError(SqliteError::kNotOurs,
                          language::InUserLanguage("soubor je databáze jiného programu, ne záznam měření; "
                                                   "nechává se, jak je",
                                                   "the file is another program's database, not a record of "
                                                   "readings; it is left as it is"));
    }
    if (version > kVersion) {
        RefuseNewer(version);
    }
    SqliteStatement check(database, "PRAGMA quick_check");
    const std::string verdict = check.Step() ? check.Text(0) : std::string();
    if (verdict != "ok") {
        throw SqliteError(SqliteError::kCorrupt, "quick_check: " + verdict.substr(0, 200));
    }
}

int RecordSchema::VersionOf(const SqliteDatabase& database)
{
    SqliteStatement version(database, "PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Integer(0)) : 0;
}

void RecordSchema::Migrate(SqliteDatabase& database)
{
    for (int version = VersionOf(database); version < kVersion; ++version) {
        // IMMEDIATE: of two programs starting at once, one migrates and the
        // other waits, then finds the step done.
        database.Execute("BEGIN IMMEDIATE");
        try {
            if (VersionOf(database) == version) {
                database.Execute(kSteps[static_cast<std::size_t>(version)]);
                database.Execute(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            }
            database.Execute("COMMIT");
        } catch (...) {
            sqlite3_exec(database.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    if (const int found = VersionOf(database); found > kVersion) {
        RefuseNewer(found);
    }
}

} // namespace record
