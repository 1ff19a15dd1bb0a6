// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/DeviceLocks.h"

#include "libport/serial/DeviceName.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace libport::serial {
namespace {

// A lock file's PID: ten characters of text (HDB UUCP), or a binary int
// written by old programs (exactly its size).
std::optional<pid_t> PidInLockFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (content.size() == sizeof(std::int32_t)) {
        std::int32_t binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        if (binary > 0) {
            return static_cast<pid_t>(binary);
        }
    }
    std::istringstream text(content);
    long pid = 0;
    if (text >> pid && pid > 0) {
        return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

// A lock file whose process has ended is stale: it holds nothing.
bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

std::optional<DeviceLocks::Holder> DeviceLocks::HolderOf(const std::string& devicePath) const
{
    std::optional<pid_t> pid = FlockHolder(devicePath);
    if (!pid) {
        pid = LockFileHolder(devicePath);
    }
    if (!pid) {
        return std::nullopt;
    }
    return Holder{*pid, ProgramOf(*pid)};
}

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF", the file's
// device as major:minor in hex and its inode; "1: -> FLOCK ..." lines are
// waiters, not holders. An open-file-description lock shows PID -1.
std::optional<pid_t> DeviceLocks::FlockHolder(const std::string& devicePath) const
{
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0) {
        return std::nullopt;
    }
    std::ifstream locks(procRoot_ + "/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, type, mode, access, file;
        long pid = 0;
        if (!(fields >> id >> type) || type == "->" || !(fields >> mode >> access >> pid >> file)) {
            continue;
        }
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) {
            continue;
        }
        if (makedev(major, minor) == device.st_dev && inode == device.st_ino) {
            return static_cast<pid_t>(pid);
        }
    }
    return std::nullopt;
}

std::optional<pid_t> DeviceLocks::LockFileHolder(const std::string& devicePath) const
{
    for (const std::string& name : {BaseName(devicePath), BaseName(DeviceName::Resolved(devicePath))}) {
        for (const std::string& dir : lockDirs_) {
            std::optional<pid_t> pid = PidInLockFile(dir + "/LCK.." + name);
            if (pid && Alive(*pid)) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

std::string DeviceLocks::ProgramOf(pid_t pid) const
{
    if (pid <= 0) {
        return {};
    }
    std::ifstream comm(procRoot_ + "/" + std::to_string(pid) + "/comm");
    std::string program;
    std::getline(comm, program);
    return program;
}

} // namespace libport::serial
