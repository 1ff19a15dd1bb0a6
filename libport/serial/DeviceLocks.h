// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace libport::serial {

/// Who holds a serial device, as anyone may see it without opening the
/// device: opening it already changes it (tty_port_block_til_ready raises
/// DTR and RTS for every opener, which resets a board wired for auto-reset).
///
/// Two kinds of lock show:
///   - a lock on the device's inode in <proc>/locks (flock, as this library
///     and many others take; also POSIX and open-file-description locks),
///     which lists each holder's PID for anyone to read;
///   - a UUCP lock file LCK..<name> in a lock folder (/run/lock, /var/lock:
///     minicom, cu, picocom), holding the PID as text (or, from old programs,
///     as a binary int), counted only while that process lives.
/// TIOCEXCL shows only to a descriptor of the device: Open checks it after.
class DeviceLocks {
public:
    struct Holder {
        pid_t pid = 0;
        std::string program; ///< as <proc>/<pid>/comm shows it; empty when hidden
    };

    DeviceLocks(std::string procRoot, std::vector<std::string> lockDirs)
        : procRoot_(std::move(procRoot)), lockDirs_(std::move(lockDirs))
    {
    }

    /// The first holder of the device that devicePath names (links
    /// followed; a lock file may name the link or the node), if any.
    std::optional<Holder> HolderOf(const std::string& devicePath) const;

private:
    std::optional<pid_t> FlockHolder(const std::string& devicePath) const;
    std::optional<pid_t> LockFileHolder(const std::string& devicePath) const;
    std::string ProgramOf(pid_t pid) const;

    std::string procRoot_;
    std::vector<std::string> lockDirs_;
};

} // namespace libport::serial
