// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

namespace record {

/// Where the record lives unless the user names another file: in the user's
/// data folder, `$XDG_DATA_HOME/plostera/readings.sqlite`, else
/// `~/.local/share/plostera/readings.sqlite`.
class RecordLocation {
public:
    static constexpr const char* kFileName = "readings.sqlite";

    /// None where the user has no home folder to find.
    static std::optional<std::filesystem::path> DefaultFile();
};

} // namespace record
