// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/SqliteDatabase.h"

#include "record/SqliteError.h"

#include <sqlite3.h>

#include <string>

namespace record {

void SqliteDatabase::Closer::operator()(sqlite3* handle) const noexcept
{
    // Statements are closed before their connection (they hold it): v2
    // would defer the close, never leak it.
    sqlite3_close_v2(handle);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, Access access)
{
    // Each connection lives on one thread: SQLite's own mutexes are not needed.
    const int flags =
        SQLITE_OPEN_NOMUTEX |
        (access == Access::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(file.c_str(), &opened, flags, nullptr);
    // A failed open may still hand back a connection, which holds the reason.
    handle_.reset(opened);
    if (code != SQLITE_OK) {
        if (handle_ == nullptr) {
            throw SqliteError(code, sqlite3_errstr(code));
        }
        Fail(code);
    }
    sqlite3_extended_result_codes(opened, 0);
}

void SqliteDatabase::Execute(const char* sql)
{
    const int code = sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        Fail(code);
    }
}

void SqliteDatabase::Fail(int code) const
{
    throw SqliteError(code & 0xff, handle_ != nullptr ? sqlite3_errmsg(handle_.get()) : sqlite3_errstr(code));
}

} // namespace record
