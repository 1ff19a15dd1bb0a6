// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/ReadingStore.h"

#include "readings/ReadingMethod.h"
#include "record/RecordFile.h"
#include "record/RecordSchema.h"
#include "record/SqliteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace record {
namespace {

using namespace std::chrono;

std::int64_t MsOf(ReadingStore::Clock::time_point time)
{
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

/// The precise value of a row: none where either column is NULL or holds
/// what no precise value can be (another tool's row).
std::optional<readings::PreciseFrequency> PreciseOf(std::optional<double> hz,
                                                    std::optional<double> uncertainty)
{
    return hz && uncertainty ? readings::PreciseFrequency::Of(*hz, *uncertainty) : std::nullopt;
}

} // namespace

ReadingStore::ReadingStore(const std::filesystem::path& file, Access access)
    : database_(WithFolder(file, access), access)
{
    sqlite3_busy_timeout(database_.Handle(), static_cast<int>(kBusyWait.count()));
    if (access == Access::ReadOnly) {
        return;
    }
    // Nothing is changed in a file that is not the record, nor in a damaged
    // or newer one: the check comes before the switch to WAL, which writes.
    RecordSchema::CheckWritable(database_);
    // WAL, and a sync at every commit: a committed reading survives a power
    // cut, not only a crash of the program.
    database_.Execute("PRAGMA journal_mode = WAL");
    database_.Execute("PRAGMA synchronous = FULL");
    RecordSchema::Migrate(database_);
    append_.emplace(database_, "INSERT INTO reading (time_ms, port, hz, method, marked, note, program,"
                               " frequency_hz, uncertainty_hz) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
}

void ReadingStore::Checkpoint()
{
    database_.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

const std::filesystem::path& ReadingStore::WithFolder(const std::filesystem::path& file, Access access)
{
    const std::filesystem::path folder = file.parent_path();
    if (access == Access::ReadOnly) {
        return file;
    }
    if (folder.empty()) {
        RecordFile::CheckPlace(file);
        return file;
    }
    // Only the record's own folder is made private: the ones above it
    // (~/.local/share) are shared by every program, and made as mkdir -p would.
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SqliteError(SQLITE_CANTOPEN, folder.string() + ": " + std::strerror(errno));
    }
    RecordFile::CheckPlace(file);
    return file;
}

void ReadingStore::Append(const readings::RecordedReading& entry, std::string_view program)
{
    // One statement outside any transaction is a transaction of its own.
    append_->Bind(1, MsOf(entry.time));
    append_->Bind(2, readings::NameOf(entry.port));
    append_->Bind(3, std::int64_t{entry.reading.hz});
    append_->Bind(4, readings::NameOf(entry.reading.method));
    append_->Bind(5, std::int64_t{entry.reading.mark.marked ? 1 : 0});
    append_->Bind(6, entry.reading.Note());
    append_->Bind(7, program);
    const std::optional<readings::PreciseFrequency>& precise = entry.reading.precise;
    append_->BindReal(8, precise ? std::optional(precise->hz) : std::nullopt);
    append_->BindReal(9, precise ? std::optional(precise->uncertaintyHz) : std::nullopt);
    try {
        append_->Step();
    } catch (...) {
        append_->Reset();
        throw;
    }
    append_->Reset();
}

std::size_t ReadingStore::DropBefore(Clock::time_point oldest)
{
    SqliteStatement drop(database_, "DELETE FROM reading WHERE time_ms < ?1");
    drop.Bind(1, MsOf(oldest));
    drop.Step();
    return static_cast<std::size_t>(sqlite3_changes(database_.Handle()));
}

std::optional<ReadingStore::Clock::time_point> ReadingStore::Newest() const
{
    SqliteStatement newest(database_, "SELECT count(*), max(time_ms) FROM reading");
    if (!newest.Step() || newest.Integer(0) == 0) {
        return std::nullopt;
    }
    return Clock::time_point(duration_cast<Clock::duration>(milliseconds(newest.Integer(1))));
}

std::size_t ReadingStore::CountBefore(Clock::time_point oldest) const
{
    SqliteStatement count(database_, "SELECT count(*) FROM reading WHERE time_ms < ?1");
    count.Bind(1, MsOf(oldest));
    return count.Step() ? static_cast<std::size_t>(count.Integer(0)) : 0;
}

std::vector<readings::RecordedReading> ReadingStore::Between(Clock::time_point from, Clock::time_point to,
                                                             std::size_t limit) const
{
    // The latest `limit`, read newest first and turned round. A record of an
    // older layout, opened only to be read, has no precise columns yet.
    const bool precise = RecordSchema::HasPreciseFrequency(RecordSchema::VersionOf(database_));
    SqliteStatement select(database_, precise ? "SELECT time_ms, port, hz, method, marked, note,"
                                                " frequency_hz, uncertainty_hz FROM reading"
                                                " WHERE time_ms >= ?1 AND time_ms < ?2"
                                                " ORDER BY time_ms DESC LIMIT ?3"
                                              : "SELECT time_ms, port, hz, method, marked, note,"
                                                " NULL, NULL FROM reading"
                                                " WHERE time_ms >= ?1 AND time_ms < ?2"
                                                " ORDER BY time_ms DESC LIMIT ?3");
    select.Bind(1, MsOf(from));
    select.Bind(2, MsOf(to));
    select.Bind(3, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    std::vector<readings::RecordedReading> readings;
    while (select.Step()) {
        const auto port = PortNamed(select.Text(1));
        const auto method = readings::MethodNamed(select.Text(3));
        if (!port || !method) {
            continue; // a row another tool wrote that this program cannot read
        }
        readings::RecordedReading entry;
        entry.time = Clock::time_point(duration_cast<Clock::duration>(milliseconds(select.Integer(0))));
        entry.port = *port;
        entry.reading.hz = static_cast<std::int32_t>(select.Integer(2));
        entry.reading.method = *method;
        entry.reading.mark.marked = select.Integer(4) != 0;
        entry.reading.mark.note = select.Text(5);
        entry.reading.precise = PreciseOf(select.Real(6), select.Real(7));
        readings.push_back(std::move(entry));
    }
    std::reverse(readings.begin(), readings.end());
    return readings;
}

std::optional<readings::ComPort> ReadingStore::PortNamed(std::string_view name)
{
    for (const auto port : {readings::ComPort::COM1, readings::ComPort::COM2}) {
        if (readings::NameOf(port) == name) {
            return port;
        }
    }
    return std::nullopt;
}

} // namespace record
