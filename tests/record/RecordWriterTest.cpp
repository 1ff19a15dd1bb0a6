// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordWriter.h"
#include "RecordFolder.h"
#include "record/ReadingStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

using record::RecordWriter;
using record_test::Query;
using record_test::ReadingAt;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kNoon = 1'797'163'200'000;

/// What the writer told, in order.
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

private:
    mutable std::mutex mutex_;
    std::vector<std::string> problems_;
};

std::string CountIn(const fs::path& file)
{
    return Query(file, "SELECT count(*) FROM reading");
}

TEST(RecordWriter, WritesEveryReadingQueuedBeforeItsEnd)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "plostera" / "readings.sqlite";
    Told told;
    {
        RecordWriter writer(file, "plostera", told.Reporter());
        for (int i = 0; i < 50; ++i) {
            writer.Add(ReadingAt(kNoon + i * 1500, i));
        }
    }
    EXPECT_EQ(CountIn(file), "50");
    EXPECT_EQ(Query(file, "SELECT sum(hz) FROM reading"), std::to_string(49 * 50 / 2));
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(told.Problems().empty());
}

// Readings older than 31 days go, counted from the record's newest reading:
// a run that finds its newest reading 30 days old keeps what lies before
// (the clock may have jumped), and says so; the next run, counting from
// the readings the first one wrote, drops them.
TEST(RecordWriter, DropsReadingsOlderThanTheRecordKeepsCountedFromItsNewestReading)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    const auto now = std::chrono::system_clock::now();
    const auto msAgo = [now](std::chrono::hours ago) {
        return std::chrono::duration_cast<std::chrono::milliseconds>((now - ago).time_since_epoch()).count();
    };
    {
        record::ReadingStore store(file, record::ReadingStore::Access::ReadWrite);
        store.Append(ReadingAt(msAgo(std::chrono::hours(24 * 40)), 1), "plostera");
        store.Append(ReadingAt(msAgo(std::chrono::hours(24 * 30)), 2), "plostera");
    }
    Told told;
    {
        RecordWriter writer(file, "plostera", told.Reporter());
        writer.Add(ReadingAt(msAgo(std::chrono::hours(0)), 3));
        ASSERT_TRUE(writer.Flush(10s));
    }
    EXPECT_EQ(Query(file, "SELECT hz FROM reading ORDER BY time_ms"), "1|2|3");
    ASSERT_EQ(told.Problems().size(), 1u);
    EXPECT_NE(told.Problems()[0].find("30 d"), std::string::npos) << told.Problems()[0];
    {
        RecordWriter writer(file, "plostera", told.Reporter());
        writer.Add(ReadingAt(msAgo(std::chrono::hours(0)) + 1500, 4));
        ASSERT_TRUE(writer.Flush(10s));
    }
    EXPECT_EQ(Query(file, "SELECT hz FROM reading ORDER BY time_ms"), "2|3|4") << "kept: 31 days";
    EXPECT_EQ(told.Problems().size(), 1u);
}

/// A database that cannot be written: the reading is lost and counted, the
/// problem told once however many readings follow, and the file left alone.
struct Unwritable {
    const char* name;
    /// Makes the place; returns the database's file, or empty to skip.
    fs::path (*make)(const fs::path& scratch);
};

fs::path DamagedFile(const fs::path& scratch)
{
    const fs::path file = scratch / "readings.sqlite";
    std::ofstream(file) << std::string(8192, 'x');
    return file;
}

fs::path InsideAFile(const fs::path& scratch)
{
    std::ofstream(scratch / "plain") << "not a folder";
    return scratch / "plain" / "readings.sqlite";
}

fs::path ReadOnlyFolder(const fs::path& scratch)
{
    if (const char* mounted = std::getenv("PLOSTERA_READONLY_DIR")) {
        return fs::path(mounted) / "plostera" / "readings.sqlite";
    }
    if (::geteuid() == 0) {
        return {}; // root writes into any folder whatever its rights
    }
    fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_exec);
    return scratch / "readings.sqlite";
}

class RecordWriterCannotWrite : public testing::TestWithParam<Unwritable> {};

TEST_P(RecordWriterCannotWrite, LosesTheReadingsAndSaysSoOnce)
{
    record_test::RecordFolder folder;
    const fs::path file = GetParam().make(folder.Path());
    if (file.empty()) {
        GTEST_SKIP() << "no read-only folder to be had here";
    }
    const bool existed = fs::exists(file);
    const auto before = existed ? fs::file_size(file) : 0;
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter());
    for (int i = 0; i < 3; ++i) {
        writer.Add(ReadingAt(kNoon + i * 1500));
    }
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Lost(), 3u);
    ASSERT_EQ(told.Problems().size(), 1u);
    EXPECT_NE(told.Problems()[0].find(file.string()), std::string::npos) << told.Problems()[0];
    EXPECT_EQ(writer.Problem(), told.Problems()[0]);
    EXPECT_EQ(fs::exists(file), existed);
    if (existed) {
        EXPECT_EQ(fs::file_size(file), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RecordWriterCannotWrite,
                         testing::Values(Unwritable{"Damaged", DamagedFile},
                                         Unwritable{"InsideAFile", InsideAFile},
                                         Unwritable{"ReadOnlyFolder", ReadOnlyFolder}),
                         [](const testing::TestParamInfo<Unwritable>& place) { return place.param.name; });

TEST(RecordWriter, GoesOnWritingOnceADamagedDatabaseIsMovedAside)
{
    record_test::RecordFolder folder;
    const fs::path file = DamagedFile(folder.Path());
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter());
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_FALSE(writer.Problem().empty());
    fs::rename(file, folder.Path() / "damaged.sqlite");
    writer.Add(ReadingAt(kNoon + 1500));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_TRUE(writer.Problem().empty());
    EXPECT_EQ(writer.Lost(), 1u);
    EXPECT_EQ(CountIn(file), "1");
}

TEST(RecordWriter, OnAFullDiskLosesTheReadingsThatDoNotFitSaysSoOnceAndGoesOnWhenThereIsRoom)
{
    const char* small = std::getenv("PLOSTERA_SMALL_TMPFS");
    if (small == nullptr) {
        GTEST_SKIP() << "no small file system to fill here";
    }
    const fs::path file = fs::path(small) / "readings.sqlite";
    const fs::path filler = fs::path(small) / "filler";
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter());
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));
    ASSERT_EQ(writer.Lost(), 0u);
    {
        // Whatever room is left, taken.
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, '\0');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    // A reading's note as long as the room a page of the log would need.
    for (int i = 1; i <= 20; ++i) {
        auto entry = ReadingAt(kNoon + i * 1500);
        entry.reading.mark = {true, std::string(3000, 'n')};
        writer.Add(entry);
    }
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_GT(writer.Lost(), 0u);
    EXPECT_EQ(told.Problems().size(), 1u);
    fs::remove(filler);
    writer.Add(ReadingAt(kNoon + 100'000, 1234));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_TRUE(writer.Problem().empty());
    EXPECT_EQ(Query(file, "SELECT hz FROM reading ORDER BY time_ms DESC LIMIT 1"), "1234");
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
}

/// Another program holds the database: the writer waits for it, on its own
/// thread, and meanwhile keeps at most its queue's worth of readings.
TEST(RecordWriter, WaitsForADatabaseAnotherProgramHoldsAndKeepsABoundedQueue)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "readings.sqlite";
    Told told;
    RecordWriter writer(file, "plostera", told.Reporter(), 4);
    writer.Add(ReadingAt(kNoon));
    ASSERT_TRUE(writer.Flush(10s));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 1; i <= 10; ++i) {
        writer.Add(ReadingAt(kNoon + i * 1500, i));
    }
    // One reading waits for the lock, four in the queue: the rest are lost.
    EXPECT_FALSE(writer.Flush(200ms));
    EXPECT_GE(writer.Lost(), 5u);
    EXPECT_LE(writer.Lost(), 6u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(CountIn(file), std::to_string(11 - writer.Lost()));
    // The trouble told as it began and as it ended, with what it cost.
    ASSERT_EQ(told.Problems().size(), 2u);
    EXPECT_NE(told.Problems()[0].find("disk"), std::string::npos) << told.Problems()[0];
    EXPECT_NE(told.Problems()[1].find("meanwhile: " + std::to_string(writer.Lost()) + " readings"),
              std::string::npos)
        << told.Problems()[1];
}

} // namespace

// The end leaves every reading in the database file itself, also while a
// reader (the history window, the sqlite3 shell) holds the record open, which
// keeps SQLite's own checkpoint at close from running: a copy of the file
// alone, without its write-ahead log, reads them all.
TEST(RecordWriter, LeavesTheRecordWholeInItsFileAtItsEnd)
{
    record_test::RecordFolder folder;
    const fs::path file = folder.Path() / "plostera" / "readings.sqlite";
    std::optional<record::ReadingStore> reader;
    {
        RecordWriter writer(file, "plostera-log", {});
        writer.Add(ReadingAt(kNoon, 440));
        ASSERT_TRUE(writer.Flush(RecordWriter::kEndWait));
        reader.emplace(file, record::ReadingStore::Access::ReadOnly);
        ASSERT_EQ(reader->Between({}, record::ReadingStore::Clock::time_point::max(), 100).size(), 1U);
        for (int i = 1; i < 20; ++i) {
            writer.Add(ReadingAt(kNoon + i * 1500, 440));
        }
    }
    const fs::path copy = folder.Path() / "copy.sqlite";
    fs::copy_file(file, copy);
    EXPECT_EQ(CountIn(copy), "20");
    EXPECT_EQ(Query(copy, "PRAGMA integrity_check"), "ok");
    reader.reset();
}
