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

// Every test places its readings at millisecond offsets from this instant, so the times the
// reading_utc view shows in the expected strings follow by adding those offsets.
constexpr std::int64_t kNoon = 1'797'163'200'000; // 2026-12-13T12:00:00Z

// Each test gets its own scratch folder, and the record sits one folder deeper, in a "plostera"
// folder that does not exist yet, so ReadingStore must create that folder itself.
class StoreFixture : public testing::Test {
protected:
    record_test::RecordFolder folder_;
    // This relies on folder_ being declared before file_: members initialize in declaration order,
    // so Path() is already set when this default runs.
    fs::path file_ = folder_.Path() / "plostera" / "readings.sqlite";
};

using ReadingStoreFile = StoreFixture;

TEST_F(ReadingStoreFile, IsMadeInAPrivateFolderInWriteAheadModeAtTheLatestVersion)
{
    // Opening for ReadWrite is all it takes to create the folder, the file, write-ahead mode and
    // the schema version; nothing is appended.
    ReadingStore store(file_, ReadingStore::Access::ReadWrite);
    struct stat folder {};
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &folder), 0);
    // Only the permission bits are compared, and 0700 leaves the folder to its owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Query reads through its own read-only connection, so "wal" here is the mode kept in the
    // file, not a setting of the store's connection.
    EXPECT_EQ(Query(file_, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), std::to_string(record::RecordSchema::kVersion));
}

/// A reading of `method`, each with what such a reading carries: a counted
/// one plain, a sampled one marked with a note that needs quoting and its
/// port's limit, a gate without a port or on a blind port marked by its note.
readings::RecordedReading OfMethod(readings::ReadingMethod method, std::int64_t ms)
{
    // Each method starts from a counted 440 Hz reading on COM2 and overrides only what differs.
    readings::RecordedReading entry = ReadingAt(ms, 440, readings::ComPort::COM2);
    entry.reading.method = method;
    switch (method) {
    case readings::ReadingMethod::Counted:
        // Timed from the instants of its rises: a value no text rounds.
        entry.reading.precise = readings::PreciseFrequency{440.0012345678901, 0.00071};
        break;
    case readings::ReadingMethod::Sampled:
        entry.port = readings::ComPort::COM1;
        entry.reading.hz = 50;
        // The note holds double quotes, a comma and a newline, so it only survives if the store
        // binds or quotes it properly.
        entry.reading.mark = {true, "Měření bylo přerušeno, \"údaj\" může být nižší,\nnebo ne."};
        // The port's limit is kept in the note, ahead of the mark's.
        entry.reading.caveat = "Port spolehlivě změří jen kmitočty pod 250 Hz.";
        entry.reading.limitHz = 250;
        break;
    case readings::ReadingMethod::NoPort:
        entry.port = readings::ComPort::COM1;
        // No port gives no frequency, so hz is 0.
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
        // Taking written.size() before push_back gives each reading its index, so the times fall
        // at kNoon, +1500, +3000 and +4500 ms. These are the .000Z, .500Z spacings in the expected
        // view text.
        written.push_back(OfMethod(method, kNoon + 1500 * static_cast<std::int64_t>(written.size())));
    }
    {
        // The writing store is closed at the end of this block before a separate ReadOnly store
        // opens the same file.
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        for (const auto& entry : written) {
            store.Append(entry, "plostera");
        }
    }
    const ReadingStore reader(file_, ReadingStore::Access::ReadOnly);
    // One day from kNoon covers all four readings, and the limit of 100 is far above four, so
    // nothing is cut.
    const auto read = reader.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 86'400'000).time, 100);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(readings::NameOf(written[i].reading.method));
        EXPECT_EQ(read[i].time, written[i].time);
        EXPECT_EQ(read[i].port, written[i].port);
        EXPECT_EQ(read[i].reading.hz, written[i].reading.hz);
        EXPECT_EQ(read[i].reading.method, written[i].reading.method);
        EXPECT_EQ(read[i].reading.mark.marked, written[i].reading.mark.marked);
        // The stored note is compared with Note(), the note the reading derives, not with
        // mark.note; for the sampled reading these differ by the port's limit.
        EXPECT_EQ(read[i].reading.mark.note, written[i].reading.Note());
        EXPECT_EQ(read[i].reading.Kind(), written[i].reading.Kind());
        // To the last bit, and absent where it was.
        EXPECT_EQ(read[i].reading.precise, written[i].reading.precise);
    }
    // What the sqlite3 shell shows of it.
    EXPECT_EQ(
        Query(file_,
              "SELECT time || ',' || port || ',' || hz || ',' || method || ',' || marked || ',' ||"
              " program || ',' || ifnull(round(frequency_hz, 4), '') || ',' || ifnull(uncertainty_hz, '')"
              " FROM reading_utc ORDER BY time"),
        "2026-12-13T12:00:00.000Z,COM2,440,counted,0,plostera,440.0012,0.00071|"
        "2026-12-13T12:00:01.500Z,COM1,50,sampled,1,plostera,,|"
        "2026-12-13T12:00:03.000Z,COM1,0,none,1,plostera,,|"
        "2026-12-13T12:00:04.500Z,COM2,0,blind,1,plostera,,");
}

// Two foreign rows go in besides the store's own: one with method 'guessed' and one with port
// 'COM9'. Only the counted 440 Hz reading may come back.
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
    // A raw connection writes straight into the reading table, past ReadingStore, which would not
    // accept these values.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, others.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // This confirms that all three rows are stored, so the single result below comes from Between
    // skipping rows, not from a failed insert.
    ASSERT_EQ(Query(file_, "SELECT count(*) FROM reading"), "3");
    const ReadingStore reader(file_, ReadingStore::Access::ReadOnly);
    // The range ends at kNoon + 3, past the foreign rows at +1 and +2.
    const auto read = reader.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 3).time, 100);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].reading.hz, 440);
}

TEST_F(ReadingStoreFile, GivesARangeFromItsStartUpToItsEndAndTheLatestWhereThereAreMore)
{
    ReadingStore store(file_, ReadingStore::Access::ReadWrite);
    for (int i = 0; i < 10; ++i) {
        // Reading i has hz i at kNoon + i*1000, so a hz value names its position.
        store.Append(ReadingAt(kNoon + i * 1000, i), "plostera-log");
    }
    const auto hzOf = [](const std::vector<readings::RecordedReading>& readings) {
        std::vector<std::int32_t> hz;
        for (const auto& entry : readings) {
            hz.push_back(entry.reading.hz);
        }
        return hz;
    };
    // Start 2000 and end 5000 give 2, 3 and 4: the start is included and the end is not.
    EXPECT_EQ(hzOf(store.Between(ReadingAt(kNoon + 2000).time, ReadingAt(kNoon + 5000).time, 100)),
              (std::vector<std::int32_t>{2, 3, 4}));
    // Ten readings in range with a limit of 3 give the latest three, 7, 8 and 9, still in
    // ascending time order.
    EXPECT_EQ(hzOf(store.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 10'000).time, 3)),
              (std::vector<std::int32_t>{7, 8, 9}));
    // The cut at +4000 removes readings 0 to 3, and the returned 4 is the count removed. The
    // reading exactly at the cut stays, as the next line checks.
    EXPECT_EQ(store.DropBefore(ReadingAt(kNoon + 4000).time), 4u);
    EXPECT_EQ(hzOf(store.Between(ReadingAt(0).time, ReadingAt(kNoon + 10'000).time, 100)).front(), 4);
}

/// A record as an earlier version of the program left it: its own CREATE
/// statements, and readings of every kind in it.
struct OldLayout {
    // Used as the test name suffix by the INSTANTIATE below.
    const char* name;
    // Written into user_version after create and rows run, so the store sees the file as that
    // version.
    int version;
    const char* create;
    const char* rows;
};

// No program column, index or view, and only six columns, so its INSERT gives six values per row.
constexpr const char* kFirstLayout = "CREATE TABLE reading (time_ms INTEGER NOT NULL, port TEXT NOT NULL,"
                                     " hz INTEGER NOT NULL, method TEXT NOT NULL, marked INTEGER NOT NULL,"
                                     " note TEXT NOT NULL DEFAULT '');";

// Both layouts hold the same three readings at kNoon, +1500 and +3000; the second adds a program
// per row.
const OldLayout kOldLayouts[] = {
    {"First", 1, kFirstLayout,
     "INSERT INTO reading VALUES (1797163200000, 'COM1', 50, 'sampled', 0, ''),"
     " (1797163201500, 'COM1', 49, 'sampled', 1, 'nižší, \"snad\"'),"
     " (1797163203000, 'COM2', 0, 'none', 1, 'bez portu');"},
    {"Second", 2,
     "CREATE TABLE reading (time_ms INTEGER NOT NULL, port TEXT NOT NULL,"
     " hz INTEGER NOT NULL, method TEXT NOT NULL, marked INTEGER NOT NULL,"
     " note TEXT NOT NULL DEFAULT '', program TEXT NOT NULL DEFAULT '');"
     "CREATE INDEX reading_by_time ON reading (time_ms);"
     "CREATE VIEW reading_utc AS SELECT"
     " strftime('%Y-%m-%dT%H:%M:%fZ', time_ms / 1000.0, 'unixepoch') AS time,"
     " port, hz, method, marked, note, program FROM reading;",
     "INSERT INTO reading VALUES (1797163200000, 'COM1', 50, 'sampled', 0, '', 'plostera'),"
     " (1797163201500, 'COM1', 49, 'sampled', 1, 'nižší, \"snad\"', 'plostera-log'),"
     " (1797163203000, 'COM2', 0, 'none', 1, 'bez portu', 'plostera');"},
};

class OldRecord : public StoreFixture, public testing::WithParamInterface<OldLayout> {
protected:
    void SetUp() override
    {
        // The raw sqlite3_open does not create folders, and no store has made this one yet.
        fs::create_directories(file_.parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string(GetParam().create) + GetParam().rows +
                                "PRAGMA user_version = " + std::to_string(GetParam().version) + ";";
        const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        // The connection is closed before the assertion so a failing ASSERT, which returns from
        // SetUp, does not leave it open.
        sqlite3_close(db);
        ASSERT_EQ(code, SQLITE_OK);
    }

    std::vector<readings::RecordedReading> ReadAll(ReadingStore::Access access) const
    {
        // The store is opened with the given access only for this read and closes on return.
        const ReadingStore store(file_, access);
        return store.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 86'400'000).time, 100);
    }

    // The first row's empty note leaves a trailing comma before the '|'. The second note keeps its
    // comma and quotes as stored.
    static constexpr const char* kEarlierRows = "COM1,50,sampled,0,|COM1,49,sampled,1,nižší, \"snad\"|"
                                                "COM2,0,none,1,bez portu";
    // Keeping only rows with both precise columns NULL excludes the reading the test appends. This
    // query only works once those columns exist, that is, after the step up.
    static constexpr const char* kRowsQuery =
        "SELECT port || ',' || hz || ',' || method || ',' || marked || ',' || note FROM reading"
        " WHERE frequency_hz IS NULL AND uncertainty_hz IS NULL ORDER BY time_ms";
};

// Each step up to the latest layout keeps every earlier row as it was, with
// no precise value; a reading written after it keeps its own.
TEST_P(OldRecord, StepsUpToTheLatestVersionKeepingEveryRow)
{
    // At kNoon + 4500 it falls after the three earlier rows, so it reads back as read[3].
    readings::RecordedReading added = ReadingAt(kNoon + 4500, 440, readings::ComPort::COM2);
    added.reading.precise = readings::PreciseFrequency{440.25, 0.001};
    {
        // Opening for ReadWrite steps the file up to the latest layout before the append.
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        store.Append(added, "plostera");
    }
    // The file now carries the latest version, whichever old version it started from.
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), std::to_string(record::RecordSchema::kVersion));
    EXPECT_EQ(Query(file_, kRowsQuery), kEarlierRows);
    EXPECT_EQ(Query(file_, "SELECT count(*) FROM reading"), "4");
    EXPECT_EQ(Query(file_, "SELECT frequency_hz || ' ' || uncertainty_hz FROM reading_utc WHERE hz = 440"),
              "440.25 0.001");

    const auto read = ReadAll(ReadingStore::Access::ReadOnly);
    ASSERT_EQ(read.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The three old rows come back with no precise value.
        EXPECT_FALSE(read[i].reading.precise.has_value()) << "row " << i;
    }
    EXPECT_EQ(read[1].reading.hz, 49);
    EXPECT_TRUE(read[1].reading.mark.marked);
    EXPECT_EQ(read[1].reading.mark.note, "nižší, \"snad\"");
    EXPECT_EQ(read[2].reading.method, readings::ReadingMethod::NoPort);
    // Only the new reading keeps its precise value.
    EXPECT_EQ(read[3].reading.precise, added.reading.precise);
}

// A record only read (the history of a record an older program keeps) is
// not stepped: its rows read without a precise value, and it stays as it was.
TEST_P(OldRecord, ReadsAsItIsWhereOnlyRead)
{
    // ReadOnly access does not step the layout, yet the rows of both old layouts still read.
    const auto read = ReadAll(ReadingStore::Access::ReadOnly);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].reading.hz, 50);
    EXPECT_EQ(read[2].port, readings::ComPort::COM2);
    for (const auto& entry : read) {
        EXPECT_FALSE(entry.reading.precise.has_value());
    }
    // The version is unchanged, so the read-only open altered nothing.
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), std::to_string(GetParam().version));
}

// The lambda names the instances after each layout, as "First" and "Second".
INSTANTIATE_TEST_SUITE_P(Layouts, OldRecord, testing::ValuesIn(kOldLayouts),
                         [](const auto& layout) { return std::string(layout.param.name); });

// Rows another tool wrote with what no precise value can be keep their
// count and lose only the precise value.
TEST_F(ReadingStoreFile, ReadsNoPreciseValueThatCannotBe)
{
    {
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        store.Append(ReadingAt(kNoon), "plostera");
    }
    // The four foreign rows hold frequency -7.0, uncertainty -0.1, uncertainty NULL, and a valid
    // pair 10.5/0.25. Only the last can be a precise value.
    const std::string others =
        "INSERT INTO reading (time_ms, port, hz, method, marked, frequency_hz, uncertainty_hz) VALUES"
        " (" +
        std::to_string(kNoon + 1) +
        ", 'COM2', 7, 'counted', 0, -7.0, 0.1),"
        " (" +
        std::to_string(kNoon + 2) +
        ", 'COM2', 8, 'counted', 0, 8.0, -0.1),"
        " (" +
        std::to_string(kNoon + 3) +
        ", 'COM2', 9, 'counted', 0, 9.0, NULL),"
        " (" +
        std::to_string(kNoon + 4) + ", 'COM2', 10, 'counted', 0, 10.5, 0.25)";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, others.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const ReadingStore reader(file_, ReadingStore::Access::ReadOnly);
    const auto read = reader.Between(ReadingAt(kNoon).time, ReadingAt(kNoon + 5).time, 100);
    // That is the store's own reading plus all four foreign ones; none is dropped for a bad
    // precise value.
    ASSERT_EQ(read.size(), 5u);
    // Row 0 is the store's own reading, written without one; rows 1 to 3 have their invalid pairs
    // read as absent.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(read[i].reading.precise.has_value()) << "row " << i;
    }
    EXPECT_EQ(read[3].reading.hz, 9);
    EXPECT_EQ(read[4].reading.precise, (readings::PreciseFrequency{10.5, 0.25}));
}

TEST_F(ReadingStoreFile, RefusesADatabaseOfANewerVersionAndLeavesItAsItIs)
{
    // A raw open needs the folder to exist already.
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
    // Both the version and the schema listing, which holds only "future", show the refused open
    // left the file unchanged.
    EXPECT_EQ(Query(file_, "PRAGMA user_version"), "9");
    EXPECT_EQ(Query(file_, "SELECT name FROM sqlite_schema"), "future");
}

TEST_F(ReadingStoreFile, RefusesAFileThatIsNoDatabase)
{
    fs::create_directories(file_.parent_path());
    // 8192 bytes of 'x' cannot pass as a database header.
    std::ofstream(file_) << std::string(8192, 'x');
    // try/catch is used instead of EXPECT_THROW so the error's code can be checked.
    try {
        ReadingStore store(file_, ReadingStore::Access::ReadWrite);
        FAIL() << "a file of x's was taken for a database";
    } catch (const record::SqliteError& error) {
        EXPECT_EQ(error.Code(), SQLITE_NOTADB) << error.what();
    }
    // The size is unchanged, so the refused file was neither truncated nor written.
    EXPECT_EQ(fs::file_size(file_), 8192u);
}

} // namespace
