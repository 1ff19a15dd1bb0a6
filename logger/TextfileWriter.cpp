// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/TextfileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace logger {
namespace {

constexpr mode_t kReadableByAll = 0644;

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

TextfileWriter::TextfileWriter(std::string path) : path_(std::move(path)) {}

std::string TextfileWriter::Write(std::string_view text) const
{
    const std::string temporary = TemporaryPath();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kReadableByAll);
    if (fd < 0) {
        return temporary + ": " + std::strerror(errno);
    }
    const bool written = ::fchmod(fd, kReadableByAll) == 0 && WriteAll(fd, text);
    const int writeError = errno;
    // close() reports what a full disk did to data the kernel still held.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return temporary + ": " + std::strerror(error);
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return path_ + ": " + std::strerror(error);
    }
    return "";
}

} // namespace logger
