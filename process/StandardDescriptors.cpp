// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace process {
namespace {

bool IsOpen(int fd) noexcept
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

/// Fills the place `fd` with /dev/null. The lowest free number is the first
/// closed one, so opening in order fills exactly the gaps; should another
/// number come back, it is moved into place.
bool FillWithNull(int fd, int flags) noexcept
{
    const int opened = open("/dev/null", flags | O_NOCTTY);
    if (opened < 0) {
        return false;
    }
    if (opened == fd) {
        return true;
    }
    const bool moved = dup2(opened, fd) == fd;
    close(opened);
    return moved;
}

} // namespace

bool StandardDescriptors::EnsureOpen(ClosedOutput output) noexcept
{
    const int savedErrno = errno;
    const int outputFlags = output == ClosedOutput::Refuse ? O_RDONLY : O_WRONLY;
    const int flags[] = {O_RDONLY, outputFlags, O_WRONLY};
    bool allOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!IsOpen(fd)) {
            allOpen = FillWithNull(fd, flags[fd]) && allOpen;
        }
    }
    errno = savedErrno;
    return allOpen;
}

} // namespace process
