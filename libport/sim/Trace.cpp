// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/Trace.h"

#include "libport/common/SigpipeHeldBack.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libport::sim {

Trace::~Trace()
{
    Close();
}

void Trace::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

bool Trace::Open(const std::string& path)
{
    // O_NONBLOCK: a FIFO with no reader gives ENXIO at once instead of
    // holding the caller until a reader comes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) {
        return false;
    }
    struct stat file {};
    regularFile_ = fstat(fd_, &file) == 0 && S_ISREG(file.st_mode);
    path_ = path;
    return true;
}

std::optional<Trace::Fault> Trace::Write(const std::string& whole)
{
    // Only pipes and sockets raise SIGPIPE; a regular file's write needs no guard.
    if (regularFile_) {
        const ssize_t written = ::write(fd_, whole.data(), whole.size());
        if (written < 0) {
            return Fault{Fault::Kind::LineLost, errno};
        }
        return FinishShortWrite(whole, static_cast<std::size_t>(written));
    }
    common::SigpipeHeldBack held;
    const ssize_t written = ::write(fd_, whole.data(), whole.size());
    if (written < 0 && errno == EPIPE) {
        held.DiscardRaised();
        Close(); // the reader has left: open afresh at the next line
        return Fault{Fault::Kind::LineLost, EPIPE};
    }
    if (written < 0) {
        return Fault{Fault::Kind::LineLost, errno};
    }
    return std::nullopt;
}

// A file system that fills up takes a line up to its last free block. The
// rest is tried once, which also tells why it did not fit; where it still
// does not, the part is cut off so the file ends with its last whole line.
std::optional<Trace::Fault> Trace::FinishShortWrite(const std::string& whole, std::size_t written)
{
    if (written == whole.size()) {
        return std::nullopt;
    }
    const ssize_t rest = ::write(fd_, whole.data() + written, whole.size() - written);
    if (rest == static_cast<ssize_t>(whole.size() - written)) {
        return std::nullopt;
    }
    const int error = rest < 0 ? errno : ENOSPC;
    const std::size_t part = written + (rest > 0 ? static_cast<std::size_t>(rest) : 0);
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(part)) {
        [[maybe_unused]] const int cut = ftruncate(fd_, end - static_cast<off_t>(part));
    }
    return Fault{Fault::Kind::LineLost, error};
}

std::optional<Trace::Fault> Trace::Append(const std::string& path, std::string_view line)
{
    if (path != path_) {
        Close();
        if (path.empty()) {
            return std::nullopt;
        }
        if (!Open(path)) {
            return Fault{Fault::Kind::CannotOpen, errno};
        }
    }
    if (fd_ < 0) {
        return std::nullopt;
    }
    std::string whole(line);
    whole += '\n';
    return Write(whole);
}

} // namespace libport::sim
