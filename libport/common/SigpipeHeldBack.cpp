// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/common/SigpipeHeldBack.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace libport::common {

SigpipeHeldBack::SigpipeHeldBack() noexcept
{
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    // Blocking comes first, so the pending check below sees what was there before the guarded
    // write and nothing is delivered in between.
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &former_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeHeldBack::~SigpipeHeldBack()
{
    pthread_sigmask(SIG_SETMASK, &former_, nullptr);
}

void SigpipeHeldBack::DiscardRaised() noexcept
{
    if (pendingBefore_) {
        return; // not ours to tell from the one that was there
    }
    // A zero timeout turns sigtimedwait into a poll: it takes one pending SIGPIPE if there is one
    // and returns at once otherwise; only EINTR makes it try again.
    const timespec none{};
    while (sigtimedwait(&sigpipe_, nullptr, &none) < 0 && errno == EINTR) {
    }
}

} // namespace libport::common
