// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace record {

class SqliteDatabase;

/// One prepared statement of a connection, finalized with the object, which
/// must not outlive the connection. Every failure throws SqliteError.
class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& database, std::string_view sql);

    /// Parameters count from 1, as in SQL's ?1.
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view text);
    /// A floating-point value, or NULL for none.
    void BindReal(int index, std::optional<double> value);
    /// True while there is a row to read; false once the statement is done.
    bool Step();
    /// Makes the statement ready to run again with new parameters.
    void Reset();

    /// Columns count from 0.
    std::int64_t Integer(int column) const;
    std::string Text(int column) const;
    /// None for NULL.
    std::optional<double> Real(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };

    const SqliteDatabase& database_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

} // namespace record
