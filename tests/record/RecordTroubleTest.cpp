// SPDX-License-Identifier: GPL-3.0-or-later
// What the record does against a clock that jumps, a lock that comes back,
// a damaged database, and files that are not the record.
#include "RecordFolder.h"
#include "record/ReadingStore.h"
#include "record/RecordWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using record::RecordWriter;
using record_test::Query;
using record_test::ReadingAt;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kNoon = 1'797'163'200'000;

/// The texts checked here are the English ones.
class InEnglish : public testing::Environment {
public:
    void SetUp() override { ::setenv("LC_ALL", "en_US.UTF-8", 1); }
};
const testing::Environment* const kInEnglish = testing::AddGlobalTestEnvironment(new InEnglish);

class Told {
public:
    RecordWriter::Report Reporter()
    {
        return [this](const std::string& problem) {
            std::lock_guard lock(mutex_);
            problems_.push_back(problem);
        };
    }
    std::vector<std::string> Problems() const
    {
        std::lock_guard lock(mutex_);
        return problems_;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& problem : Problems()) {
            all += problem + "\n";
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> problems_;
};

std::chrono::system_clock::time_point At(std::int64_t ms)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

/// A wall clock the test sets, and a steady clock that goes on from it.
struct ShimClocks {
    std::atomic<std::int64_t> wallMs{kNoon};
    std::atomic<std::int64_t> steadyMs{0};

    record::RecordClocks Clocks()
    {
        record::RecordClocks clocks;
        clocks.wall = [this] { return At(wallMs.load()); };
        clocks.steady = [this] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steadyMs.load()));
        };
        return clocks;
    }
};

/// A record of `count` readings, 1.5 s apart, the newest at kNoon.
void RecordOf(const fs::path& file, int count)
{
    {
        record::ReadingStore store(file, record::ReadingStore::Access::ReadWrite);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = "BEGIN;";
    for (int i = 0; i < count; ++i) {
        sql += "INSERT INTO reading (time_ms, port, hz, method, marked, note, program) VALUES (" +
               std::to_string(kNoon - std::int64_t{i} * 1500) +
               ", 'COM2', 440, 'counted', 0, '', 'plostera');";
    }
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A wall clock that jumps ahead, at the start or during a run, costs no
// reading: the drop goes by the record's own time, and the jump is told.
TEST(RecordClockJump, AJumpAheadCostsNoReadingAndIsTold)
{
    struct Case {
        const char* what;
        std::int64_t aheadAtStartMs;
        std::int64_t aheadMidRunMs;
    };
    const std::int64_t day = 24LL * 3600 * 1000;
    for (const Case& c : {Case{"400 days ahead at the start", 400 * day, 0},
                          Case{"400 days ahead in the middle of a run", 0, 400 * day},
                          Case{"40 days ahead in the middle of a run", 0, 40 * day}}) {
        SCOPED_TRACE(c.what);
        record_test::RecordFolder folder;
        const fs::path file = folder.Path() / "readings.sqlite";
        RecordOf(file, 3000);
        ShimClocks shim;
        shim.wallMs = kNoon + 60'000 + c.aheadAtStartMs;
        Told told;
        RecordWriter writer(file, "plostera", told.Reporter(), RecordWriter::kCapacity, shim.Clocks());
        writer.Add(ReadingAt(shim.wallMs));
        ASSERT_TRUE(writer.Flush(10s));
        shim.wallMs += c.aheadMidRunMs;
        // Two of the writer's drops later.
        for (int i = 0; i < 2; ++i) {
            const std::int64_t dropEveryMs = std::chrono::milliseconds(RecordWriter::kDropEvery).count();
            shim.steadyMs += dropEveryMs;
            shim.wallMs += dropEveryMs;
            writer.Add(ReadingAt(shim.wallMs));
            ASSERT_TRUE(writer.Flush(10s));
        }
        EXPECT_EQ(writer.Lost(), 0u);
        EXPECT_EQ(Query(file, "SELECT count(*) FROM reading"), "3003");
        const std::string ahead = std::to_string((c.aheadAtStartMs + c.aheadMidRunMs) / day) + " d";
        EXPECT_NE(told.All().find(ahead), std::string::npos) << told.All();
    }
}

// A run longer than the record keeps drops by the steady clock: the record
// stays 31 days long however long a logger runs.
TEST(RecordClockJump, ALongRunStillDropsByItsOwnTime)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    RecordOf(file, 10);
    ShimClocks shim;
    shim.wallMs = kNoon + 1500;
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter(), RecordWriter::kCapacity, shim.Clocks());
    writer.Add(ReadingAt(shim.wallMs));
    ASSERT_TRUE(writer.Flush(10s));
    const std::int64_t forty = 40LL * 24 * 3600 * 1000;
    shim.wallMs += forty;
    shim.steadyMs += forty;
    writer.Add(ReadingAt(shim.wallMs));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(Query(file, "SELECT count(*) FROM reading WHERE time_ms <= " + std::to_string(kNoon + 1500)),
              "0");
    EXPECT_EQ(told.All(), "");
}

// Each spell of a lock that outlasts the wait is told, and its end with
// what it cost; an end while a reading waits on the lock says so.
TEST(RecordLock, EverySpellIsToldAndCountedAndAnEndMidLockSaysWhatIsLost)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter(), 4);
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));
    for (int spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE(spell);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        writer.Add(ReadingAt(kNoon + spell * 10'000));
        ASSERT_TRUE(writer.Flush(record::ReadingStore::kBusyWait + 5s));
        EXPECT_EQ(writer.Lost(), static_cast<std::uint64_t>(spell));
        ASSERT_EQ(told.Problems().size(), static_cast<std::size_t>(2 * spell - 1));
        EXPECT_NE(told.Problems().back().find("locked"), std::string::npos) << told.All();
        EXPECT_FALSE(writer.Problem().empty());
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        writer.Add(ReadingAt(kNoon + spell * 10'000 + 1500));
        ASSERT_TRUE(writer.Flush(10s));
        ASSERT_EQ(told.Problems().size(), static_cast<std::size_t>(2 * spell));
        EXPECT_NE(told.Problems().back().find("kept again; not kept meanwhile: 1 reading"), std::string::npos)
            << told.All();
        EXPECT_TRUE(writer.Problem().empty());
    }
    EXPECT_EQ(writer.LostText(), "not kept in this run: 2 readings");

    // An end while the lock holds one reading and two more wait behind it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        writer.Add(ReadingAt(kNoon + 100'000 + i * 1500));
    }
    const std::string end = writer.Finish(300ms);
    EXPECT_NE(end.find("not kept in this run: 2 readings"), std::string::npos) << end;
    EXPECT_NE(end.find("still waiting for the disk: 2 readings"), std::string::npos) << end;
    EXPECT_NE(end.find("the disk may yet keep it"), std::string::npos) << end;
    // The one being written is kept once the lock goes; those given up are
    // not written after the telling, and nothing more is queued.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(writer.Flush(10s));
    writer.Add(ReadingAt(kNoon + 200'000));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(Query(file, "SELECT count(*) FROM reading WHERE time_ms >= " + std::to_string(kNoon + 100'000)),
              "1");
    EXPECT_EQ(writer.Finish(1s),
              "record of readings " + file.string() + ": not kept in this run: 4 readings");
}

// A damaged page is found at the opening: nothing is written, the file
// stays byte for byte, and the user is told how to recover it.
TEST(RecordDamage, ADamagedPageStopsTheWritingAndLeavesTheFileAsItIs)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    RecordOf(file, 3000);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    {
        // Garbage over a page in the middle of the table.
        std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2 / 4096 * 4096 + 100));
        const std::string garbage(2000, '\x5a');
        damage.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const std::string before = Bytes(file);
    Told told;
    {
        RecordWriter writer(file, "plostera", told.Reporter());
        for (int i = 1; i <= 3; ++i) {
            writer.Add(ReadingAt(kNoon + i * 1500));
        }
        ASSERT_TRUE(writer.Flush(10s));
        EXPECT_EQ(writer.Lost(), 3u);
    }
    EXPECT_EQ(Bytes(file), before) << "a damaged record is not written into";
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    ASSERT_EQ(told.Problems().size(), 1u) << told.All();
    EXPECT_NE(told.All().find("damaged"), std::string::npos) << told.All();
    EXPECT_NE(told.All().find(".recover"), std::string::npos) << told.All();
}

/// A file at the record's place that is not the record, as another program
/// or the user left it there.
struct Foreign {
    const char* name;
    /// Makes it at `file`; returns false to skip.
    bool (*make)(const fs::path& file);
    const char* said;
};

bool Sql(const fs::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

bool AnotherProgramsDatabase(const fs::path& file)
{
    return Sql(file, "CREATE TABLE bookmark (url TEXT); INSERT INTO bookmark VALUES ('x');");
}

bool AnotherProgramsVersionedDatabase(const fs::path& file)
{
    return Sql(file, "CREATE TABLE reading (x); PRAGMA user_version = 1;") &&
           Sql(file, "DROP TABLE reading; CREATE TABLE other (y);");
}

bool ALinkToAnotherProgramsDatabase(const fs::path& file)
{
    const fs::path other = file.parent_path() / "other.db";
    fs::create_symlink(other, file);
    return AnotherProgramsDatabase(other);
}

bool ANewerRecord(const fs::path& file)
{
    return Sql(file, "CREATE TABLE reading (time_ms INTEGER, future BLOB); PRAGMA user_version = 9;");
}

bool AFifo(const fs::path& file)
{
    return ::mkfifo(file.c_str(), 0600) == 0;
}

bool ADeviceNode(const fs::path& file)
{
    // The null device, made where the test may write: only root can.
    return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

bool AFolder(const fs::path& file)
{
    return fs::create_directory(file);
}

class RecordNotOurs : public testing::TestWithParam<Foreign> {};

TEST_P(RecordNotOurs, IsNeitherWrittenNorSwitchedNorGivenAJournal)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    if (!GetParam().make(file)) {
        GTEST_SKIP() << "cannot be made here";
    }
    const bool regular = fs::is_regular_file(file);
    const std::string before = regular ? Bytes(file) : "";
    const std::string mode = regular ? Query(file, "PRAGMA journal_mode") : "";
    Told told;
    {
        RecordWriter writer(file, "plostera", told.Reporter());
        writer.Add(ReadingAt(kNoon));
        writer.Add(ReadingAt(kNoon + 1500));
        ASSERT_TRUE(writer.Flush(10s));
        EXPECT_EQ(writer.Lost(), 2u);
    }
    if (regular) {
        EXPECT_EQ(Bytes(file), before);
        EXPECT_EQ(Query(file, "PRAGMA journal_mode"), mode) << "switched to WAL";
    }
    for (const char* beside : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + beside))) << beside;
    }
    ASSERT_EQ(told.Problems().size(), 1u) << told.All();
    EXPECT_NE(told.All().find(GetParam().said), std::string::npos) << told.All();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordNotOurs,
    testing::Values(Foreign{"AnotherProgramsDatabase", AnotherProgramsDatabase, "another program's database"},
                    Foreign{"AnotherProgramsVersionedDatabase", AnotherProgramsVersionedDatabase,
                            "another program's database"},
                    Foreign{"ALinkToAnotherProgramsDatabase", ALinkToAnotherProgramsDatabase,
                            "another program's database"},
                    Foreign{"ANewerRecord", ANewerRecord, "newer version"}, Foreign{"AFifo", AFifo, "a FIFO"},
                    Foreign{"ADeviceNode", ADeviceNode, "a device"}, Foreign{"AFolder", AFolder, "a folder"}),
    [](const testing::TestParamInfo<Foreign>& file) { return file.param.name; });

// An empty file (as `touch` leaves it) is a new record.
TEST(RecordNotOurs, AnEmptyFileBecomesTheRecord)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    std::ofstream{file};
    RecordWriter writer(file, "plostera", {});
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Lost(), 0u);
    EXPECT_EQ(Query(file, "SELECT count(*) FROM reading"), "1");
}

// A read-only folder is named as such, not in SQLite's words.
TEST(RecordNotOurs, AFolderThatCannotBeWrittenIsNamed)
{
    const char* mounted = std::getenv("PLOSTERA_READONLY_DIR");
    if (mounted == nullptr) {
        GTEST_SKIP() << "no read-only file system here";
    }
    const fs::path file = fs::path(mounted) / "readings.sqlite";
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter());
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_NE(told.All().find(std::string(mounted) + ": Read-only file system"), std::string::npos)
        << told.All();
}

} // namespace
