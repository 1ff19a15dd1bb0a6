// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace record_test {

RecordFolder::RecordFolder()
{
    std::string pattern = testing::TempDir() + "plostera-record.XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700. It
    // fails if no unique name can be made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch folder");
    }
    path_ = pattern;
}

RecordFolder::~RecordFolder()
{
    std::error_code ignored;
    // Owner permissions are restored first so remove_all can enter folders a test left unreadable.
    // The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

readings::RecordedReading ReadingAt(std::int64_t ms, std::int32_t hz, readings::ComPort port)
{
    readings::RecordedReading entry;
    entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    entry.port = port;
    entry.reading.hz = hz;
    entry.reading.method = readings::ReadingMethod::Counted;
    return entry;
}

std::string Query(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string rows;
    // If the file cannot be opened, the result stays empty.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // Only the first statement in sql is prepared and run.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                // A NULL column shows as "NULL".
                rows += (rows.empty() ? "" : "|") + std::string(text != nullptr ? text : "NULL");
            }
        } else {
            rows = std::string("error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return rows;
}

} // namespace record_test
