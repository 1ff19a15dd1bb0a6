// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/TextfileWriter.h"

#include "meter/OutsideText.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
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

/// Six characters of a portable file name, random.
std::string RandomSuffix()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Unlikely (a kernel without entropy yet): a guessable name only
        // costs a retry, since the file is made exclusively.
        const auto seed =
            static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
        }
    }
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix += kLetters[byte % (sizeof kLetters - 1)];
    }
    return suffix;
}

/// Makes a new file at `prefix` and a random suffix, only ever a new one.
/// Returns its descriptor and name, or -1 with errno set.
int CreateExclusively(const std::string& prefix, std::string& name)
{
    constexpr int kTries = 16;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        name = prefix + "." + RandomSuffix();
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   kReadableByAll);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

TextfileWriter::TextfileWriter(std::string path) : path_(std::move(path)) {}

std::string TextfileWriter::Write(std::string_view text) const
{
    std::string temporary;
    const int fd = CreateExclusively(TemporaryPath(), temporary);
    if (fd < 0) {
        const int error = errno;
        return meter::OutsideText::Of(temporary) + ": " + std::strerror(error);
    }
    const bool written = ::fchmod(fd, kReadableByAll) == 0 && WriteAll(fd, text);
    const int writeError = errno;
    // close() reports what a full disk did to data the kernel still held.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return meter::OutsideText::Of(temporary) + ": " + std::strerror(error);
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return meter::OutsideText::Of(path_) + ": " + std::strerror(error);
    }
    return "";
}

} // namespace logger
