// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/SysfsFile.h"

#include <fstream>
#include <sys/stat.h>

namespace libport::serial {

bool SysfsFile::Exists(const std::string& path)
{
    struct stat status {};
    // lstat rather than stat, so the entry itself is checked and not what a link leads to.
    return lstat(path.c_str(), &status) == 0;
}

std::string SysfsFile::Attribute(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    // A file that failed to open leaves line empty, and the result is then empty.
    std::getline(file, line);
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t\r\n");
    // For example, " 16550A\r" gives first 1 and last 6, so the result is "16550A".
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

} // namespace libport::serial
