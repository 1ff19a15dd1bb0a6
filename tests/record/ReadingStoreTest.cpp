// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/ReadingStore.h"
#include "RecordFolder.h"
#include "record/RecordSchema.h"
#include "record/SqliteError.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using record::ReadingStore;
using record_test::Query;
using record_test::ReadingAt;
namespace fs = std::filesystem;

constexpr std::int64_t kNoon = 1'797'163'200'000; // 2026-12-13T12:00:00Z

class StoreFixture : public testing::Test {
protected:
    record_test::RecordFolder folder_;
    fs::path file_ = folder_.Path() / "plostera" / "readings.sqlite";
};

using ReadingStoreFile = StoreFixture;

TEST_F(ReadingStoreFile, IsMadeInAPrivateFolderInWriteAheadModeAtTheLatestVersion)
{
    ReadingStore store(file_, ReadingStore::Access::ReadWrite);
    struct stat folder {};
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(Query(file_, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), std::to_string(record::RecordSchema::kVersion));
}

/// A reading of `method`, each with what such a reading carries: a counted
/// one plain, a sampled one marked with a note that needs quoting and its
/// port's limit, a gate without a port or on a blind port marked by its note.
readings::RecordedReading OfMethod(readings::ReadingMethod method, std::int64_t ms)
{
    readings::RecordedReading entry = ReadingAt(ms, 440, readings::ComPort::COM2);
    entry.reading.method = method;
    switch (method) {
    case readings::ReadingMethod::Counted:
        break;
    case readings::ReadingMethod::Sampled:
        entry.port = readings::ComPort::COM1;
        entry.reading.hz = 50;
        entry.reading.mark = {true, "Měření bylo přerušeno, \"údaj\" může být nižší,\nnebo ne."};
        // The port's limit is kept in the note, ahead of the mark's.
        entry.reading.caveat = "Port spolehlivě změří jen kmitočty pod 250 Hz.";
        entry.reading.limitHz = 250;
        break;
    case readings::ReadingMethod::NoPort:
        entry.port = readings::ComPort::COM1;
        entry.reading.hz = 0;
        entry.reading.mark = {true, "Není otevřen žádný port."};
        break;
    case readings::ReadingMethod::Blind:
        entry.reading.hz = 0;
        entry.reading.mark = {true, "Ovladač portu COM2 (cdc_acm) nevidí vstup CTS."};
        break;
    }
    return entry;
}

TEST_F(ReadingStoreFile, KeepsEveryFieldOfEveryMethodsReadingAsItWasWritten)
{
    std::vector<readings::RecordedReading> written;
    for (const readings::ReadingMethod method : readings::kReadingMethods) {
        written.push_back(OfMethod(method, kNoon + 1500 * static_cast<std::int64_t>(written.size())));
    }
    {
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        for (const auto& entry : written) {
            store.Append(entry, "plostera");
        }
    }
    const ReadingStore reader(file_, ReadingStore::Access::ReadOnly);
    const auto read = reader.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 86'400'000).time, 100);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(readings::NameOf(written[i].reading.method));
        EXPECT_EQ(read[i].time, written[i].time);
        EXPECT_EQ(read[i].port, written[i].port);
        EXPECT_EQ(read[i].reading.hz, written[i].reading.hz);
        EXPECT_EQ(read[i].reading.method, written[i].reading.method);
        EXPECT_EQ(read[i].reading.mark.marked, written[i].reading.mark.marked);
        EXPECT_EQ(read[i].reading.mark.note, written[i].reading.Note());
        EXPECT_EQ(read[i].reading.Kind(), written[i].reading.Kind());
    }
    // What the sqlite3 shell shows of it.
    EXPECT_EQ(Query(file_,
                    "SELECT time || ',' || port || ',' || hz || ',' || method || ',' || marked || ',' ||"
                    " program FROM reading_utc ORDER BY time"),
              "2026-12-13T12:00:00.000Z,COM2,440,counted,0,plostera|"
              "2026-12-13T12:00:01.500Z,COM1,50,sampled,1,plostera|"
              "2026-12-13T12:00:03.000Z,COM1,0,none,1,plostera|"
              "2026-12-13T12:00:04.500Z,COM2,0,blind,1,plostera");
}

TEST_F(ReadingStoreFile, SkipsOnlyRowsWhoseMethodOrPortNoReadingHas)
{
    {
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        store.Append(OfMethod(readings::ReadingMethod::Counted, kNoon), "plostera");
    }
    // Rows another tool wrote: a method and a port this program has no name for.
    const std::string others =
        "INSERT INTO reading (time_ms, port, hz, method, marked, note, program) VALUES (" +
        std::to_string(kNoon + 1) + ", 'COM2', 7, 'guessed', 0, '', 'other'), (" + std::to_string(kNoon + 2) +
        ", 'COM9', 7, 'counted', 0, '', 'other')";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, others.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(Query(file_, "SELECT count(*) FROM reading"), "3");
    const ReadingStore reader(file_, ReadingStore::Access::ReadOnly);
    const auto read = reader.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 3).time, 100);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].reading.hz, 440);
}

TEST_F(ReadingStoreFile, GivesARangeFromItsStartUpToItsEndAndTheLatestWhereThereAreMore)
{
    ReadingStore store(file_, ReadingStore::Access::ReadWrite);
    for (int i = 0; i < 10; ++i) {
        store.Append(ReadingAt(kNoon + i * 1000, i), "plostera-log");
    }
    const auto hzOf = [](const std::vector<readings::RecordedReading>& readings) {
        std::vector<std::int32_t> hz;
        for (const auto& entry : readings) {
            hz.push_back(entry.reading.hz);
        }
        return hz;
    };
    EXPECT_EQ(hzOf(store.Between(ReadingAt(kNoon + 2000).time, ReadingAt(kNoon + 5000).time, 100)),
              (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(hzOf(store.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 10'000).time, 3)),
              (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(store.DropBefore(ReadingAt(kNoon + 4000).time), 4u);
    EXPECT_EQ(hzOf(store.Between(ReadingAt(0).time, ReadingAt(kNoon + 10'000).time, 100)).front(), 4);
}

TEST_F(ReadingStoreFile, BringsAFirstVersionDatabaseUpToDateAndKeepsItsReadings)
{
    fs::create_directories(file_.parent_path());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE reading (time_ms INTEGER NOT NULL, port TEXT NOT NULL,"
                               " hz INTEGER NOT NULL, method TEXT NOT NULL, marked INTEGER NOT NULL,"
                               " note TEXT NOT NULL DEFAULT '');"
                               "INSERT INTO reading VALUES (1797163200000, 'COM1', 50, 'sampled', 0, '');"
                               "PRAGMA user_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ReadingStore store(file_, ReadingStore::Access::ReadWrite);
    store.Append(ReadingAt(kNoon + 1500), "plostera");
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), "2");
    EXPECT_EQ(Query(file_, "SELECT port || hz || program FROM reading ORDER BY time_ms"),
              "COM150|COM2440plostera");
}

TEST_F(ReadingStoreFile, RefusesADatabaseOfANewerVersionAndLeavesItAsItIs)
{
    fs::create_directories(file_.parent_path());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 9;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_THROW(ReadingStore(file_, ReadingStore::Access::ReadWrite), record::SqliteError);
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), "9");
    EXPECT_EQ(Query(file_, "SELECT name FROM sqlite_schema"), "future");
}

TEST_F(ReadingStoreFile, RefusesAFileThatIsNoDatabase)
{
    fs::create_directories(file_.parent_path());
    std::ofstream(file_) << std::string(8192, 'x');
    try {
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        FAIL() << "a file of x's was taken for a database";
    } catch (const record::SqliteError& error) {
        EXPECT_EQ(error.Code(), SQLITE_NOTADB) << error.what();
    }
    EXPECT_EQ(fs::file_size(file_), 8192u);
}

} // namespace
