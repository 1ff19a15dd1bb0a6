// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace record {

/// The place where the record is to be written, looked at before SQLite
/// touches it: only a regular file (or none yet, in a folder that can be
/// written) may hold the record. A device, a FIFO, a socket or a folder
/// there is refused before anything is opened, so that no `-journal` or
/// `-wal` file appears beside it and nothing waits on a FIFO; and a folder
/// that cannot be written is named as such rather than in SQLite's words
/// ("unable to open database file").
class RecordFile {
public:
    /// Throws SqliteError (kNotOurs, or the system's reason) when `file`
    /// cannot hold the record. Creates nothing.
    static void CheckPlace(const std::filesystem::path& file);
};

} // namespace record
