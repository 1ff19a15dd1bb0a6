// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordFile.h"

#include "language/UserLanguage.h"
#include "record/SqliteError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace record {
namespace {

/// What stands at a path that is no regular file, for the user.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return language::InUserLanguage("složka", "a folder");
    }
    if (S_ISFIFO(mode)) {
        return language::InUserLanguage("roura (FIFO)", "a FIFO");
    }
    if (S_ISSOCK(mode)) {
        return language::InUserLanguage("socket", "a socket");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return language::InUserLanguage("zařízení", "a device");
    }
    return language::InUserLanguage("zvláštní soubor", "a special file");
}

[[noreturn]] void FailWith(const std::filesystem::path& place, int error)
{
    throw SqliteError(SQLITE_CANTOPEN, place.string() + ": " + std::strerror(error));
}

/// SQLite writes its journal beside the database: the folder must take new files.
void CheckFolder(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        FailWith(folder, errno);
    }
}

} // namespace

void RecordFile::CheckPlace(const std::filesystem::path& file)
{
    struct stat status {};
    // A link is followed: a record may be reached through one; what it leads
    // to is judged.
    if (::stat(file.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            FailWith(file, errno);
        }
        CheckFolder(file);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        throw SqliteError(
            SqliteError::kNotOurs,
            language::InUserLanguage(
                "je tam " + KindOf(status.st_mode) + ", ne soubor záznamu; nechává se, jak je",
                "there is " + KindOf(status.st_mode) + " there, not a record's file; it is left as it is"));
    }
    if (::access(file.c_str(), W_OK) != 0) {
        FailWith(file, errno);
    }
    CheckFolder(file);
}

} // namespace record
