// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>

struct sqlite3;

namespace record {

/// One connection to a SQLite database file, closed with the object. Used by
/// one thread at a time. Every failure throws SqliteError.
class SqliteDatabase {
public:
    enum class Access {
        ReadWrite, ///< created where it does not exist
        ReadOnly,
    };

    SqliteDatabase(const std::filesystem::path& file, Access access);

    /// Runs statements that return no rows.
    void Execute(const char* sql);
    /// Throws the connection's latest error, as `code` reported it.
    [[noreturn]] void Fail(int code) const;

    sqlite3* Handle() const noexcept { return handle_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* handle) const noexcept;
    };

    std::unique_ptr<sqlite3, Closer> handle_;
};

} // namespace record
