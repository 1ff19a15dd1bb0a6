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

private:
    int code_;
};

} // namespace record
