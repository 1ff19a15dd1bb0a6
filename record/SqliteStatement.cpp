// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/SqliteStatement.h"

#include "record/SqliteDatabase.h"

#include <sqlite3.h>

namespace record {

// Wraps one SQLite prepared statement. The constructor prepares the SQL on the given connection,
// the Bind calls fill its parameters, Step runs it a row at a time, and Integer, Text and Real
// read the current row. Any result code other than the one expected goes to the owning
// SqliteDatabase's Fail, which throws with the connection's message, so callers see every failure
// as an exception. Reset readies the statement for another run, and the finalizer releases it with
// the object.
void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

SqliteStatement::SqliteStatement(const SqliteDatabase& database, std::string_view sql) : database_(database)
{
    sqlite3_stmt* prepared = nullptr;
    const int code =
        sqlite3_prepare_v2(database.Handle(), sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
    // The pointer is owned before the code is checked, so whatever was prepared is finalized when
    // Fail throws.
    statement_.reset(prepared);
    if (code != SQLITE_OK) {
        database_.Fail(code);
    }
}

void SqliteStatement::Bind(int index, std::int64_t value)
{
    const int code = sqlite3_bind_int64(statement_.get(), index, value);
    if (code != SQLITE_OK) {
        database_.Fail(code);
    }
}

void SqliteStatement::Bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed characters need only live for
    // this call.
    const int code = sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        database_.Fail(code);
    }
}

void SqliteStatement::BindReal(int index, std::optional<double> value)
{
    const int code = value ? sqlite3_bind_double(statement_.get(), index, *value)
                           : sqlite3_bind_null(statement_.get(), index);
    if (code != SQLITE_OK) {
        database_.Fail(code);
    }
}

bool SqliteStatement::Step()
{
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Fail never returns, so any other code (a busy or full database) leaves by exception.
    database_.Fail(code);
}

void SqliteStatement::Reset()
{
    sqlite3_reset(statement_.get());
    // Clearing the bindings as well means a parameter left unbound on the next run is NULL, not
    // the previous run's value.
    sqlite3_clear_bindings(statement_.get());
}

std::int64_t SqliteStatement::Integer(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

std::string SqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const int length = sqlite3_column_bytes(statement_.get(), column);
    // A NULL column gives a null pointer and an empty string; the length is read after the text,
    // as SQLite requires.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::optional<double> SqliteStatement::Real(int column) const
{
    // Checked first because sqlite3_column_double reads NULL as 0.0, which would hide a missing
    // value.
    if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_double(statement_.get(), column);
}

} // namespace record
