// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/RecordedReading.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace record_test {

/// A private folder for one test's databases, removed with it.
class RecordFolder {
public:
    RecordFolder();
    ~RecordFolder();

    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// A reading at `ms` milliseconds after 1970 UTC.
readings::RecordedReading ReadingAt(std::int64_t ms, std::int32_t hz = 440,
                                    readings::ComPort port = readings::ComPort::COM2);

/// Runs one query on the file through a connection of its own and returns
/// the first column of its rows, joined by '|'.
std::string Query(const std::filesystem::path& file, const std::string& sql);

} // namespace record_test
