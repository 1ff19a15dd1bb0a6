// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace record {

/// What SQLite answered when a call on the record failed: its result code
/// (the primary one, e.g. SQLITE_FULL) and its message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    int Code() const noexcept { return code_; }
    /// The file is damaged or is no database at all (SQLITE_CORRUPT,
    /// SQLITE_NOTADB): nothing more is to be written into it.
    bool Damaged() const noexcept { return code_ == kCorrupt || code_ == kNotADatabase; }

    static constexpr int kCorrupt = 11;      // SQLITE_CORRUPT
    static constexpr int kNotADatabase = 26; // SQLITE_NOTADB
    /// Not SQLite's: the file is something other than the record (another
    /// program's database, a device, a FIFO); it is left as it is.
    static constexpr int kNotOurs = 1000;

private:
    int code_;
};

} // namespace record
