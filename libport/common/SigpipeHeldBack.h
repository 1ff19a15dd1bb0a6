// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>

namespace libport::common {

/// Holds SIGPIPE back for the calling thread while it lives, so that a write
/// to a pipe or socket whose reader has gone fails with EPIPE instead of
/// ending the program. A SIGPIPE that the guarded write raised is taken off
/// again (discardRaised) before the thread's former mask returns, so the
/// program's own handling of SIGPIPE (its disposition, its mask, a SIGPIPE
/// already pending for it) stays exactly as it was.
class SigpipeHeldBack {
public:
    SigpipeHeldBack() noexcept;
    ~SigpipeHeldBack();
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

    /// Takes off the SIGPIPE that a write failing with EPIPE raised.
    void DiscardRaised() noexcept;

private:
    sigset_t sigpipe_;
    sigset_t former_;
    bool pendingBefore_ = false;
};

} // namespace libport::common
