// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/Trace.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libport::sim {
namespace {

/// Holds SIGPIPE back for the calling thread while it lives. A SIGPIPE that
/// the guarded write raises is taken off again before the thread's former
/// mask returns, so the program's own handling of SIGPIPE (its disposition,
/// its mask, a SIGPIPE already pending for it) stays exactly as it was.
class SigpipeHeldBack {
public:
    SigpipeHeldBack()
    {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &former_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeldBack() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

    /// Takes off the SIGPIPE that a write failing with EPIPE raised.
    void discardRaised()
    {
        if (pendingBefore_)
            return; // not ours to tell from the one that was there
        const timespec none{};
        while (sigtimedwait(&sigpipe_, nullptr, &none) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t sigpipe_;
    sigset_t former_;
    bool pendingBefore_ = false;
};

} // namespace

Trace::~Trace()
{
    close();
}

void Trace::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool Trace::open(const std::string& path)
{
    // O_NONBLOCK: a FIFO with no reader gives ENXIO at once instead of
    // holding the caller until a reader comes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0)
        return false;
    struct stat file {};
    // Only pipes and sockets raise SIGPIPE; a regular file's write needs no guard.
    mayRaiseSigpipe_ = fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode);
    path_ = path;
    return true;
}

bool Trace::write(const std::string& whole)
{
    if (!mayRaiseSigpipe_)
        return ::write(fd_, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
    SigpipeHeldBack held;
    const ssize_t written = ::write(fd_, whole.data(), whole.size());
    if (written < 0 && errno == EPIPE) {
        held.discardRaised();
        close(); // the reader has left: open afresh at the next line
        return false;
    }
    return written == static_cast<ssize_t>(whole.size());
}

bool Trace::append(const std::string& path, std::string_view line)
{
    if (path != path_) {
        close();
        if (path.empty())
            return true;
        if (!open(path))
            return false;
    }
    if (fd_ < 0)
        return path.empty();
    std::string whole(line);
    whole += '\n';
    return write(whole);
}

} // namespace libport::sim
