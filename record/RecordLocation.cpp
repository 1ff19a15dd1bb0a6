// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordLocation.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace record {
namespace {

// Gives the variable's value as a path only when it is set and starts with '/'; an unset, empty or
// relative value gives none.
std::optional<std::filesystem::path> AbsoluteFolderIn(const char* variable)
{
    const char* value = std::getenv(variable);
    // A relative path in an XDG variable is to be ignored, as if unset.
    if (value == nullptr || *value != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> HomeFolder()
{
    if (auto home = AbsoluteFolderIn("HOME")) {
        return home;
    }
    // With HOME unset or relative, the password entry of the real user id supplies the home
    // folder, but only if it too is absolute.
    if (const passwd* user = ::getpwuid(::getuid());
        user != nullptr && user->pw_dir != nullptr && *user->pw_dir == '/') {
        return std::filesystem::path(user->pw_dir);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> RecordLocation::DefaultFile()
{
    std::optional<std::filesystem::path> data = AbsoluteFolderIn("XDG_DATA_HOME");
    if (!data) {
        const auto home = HomeFolder();
        if (!home) {
            return std::nullopt;
        }
        // With no absolute XDG_DATA_HOME, HOME=/home/u leads to
        // /home/u/.local/share/plostera/readings.sqlite.
        data = *home / ".local" / "share";
    }
    return *data / "plostera" / kFileName;
}

} // namespace record
