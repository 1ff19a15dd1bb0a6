// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/loop/ReadinessRing.h"

#include <cerrno>
#include <poll.h>

namespace ui::loop {
namespace {

// Every request carries its set's generation in the upper bits, so a
// completion of a withdrawn set is recognised as stale. Withdrawal requests
// themselves carry generation 0, which no set has.
constexpr unsigned kIndexBits = 16;
constexpr std::uint64_t kDeadlineIndex = (std::uint64_t{1} << kIndexBits) - 1;

std::uint64_t Tag(std::uint64_t generation, std::uint64_t index)
{
    return (generation << kIndexBits) | index;
}

std::uint64_t GenerationOf(std::uint64_t tag)
{
    return tag >> kIndexBits;
}

// Withdrawals and the new set of one Watch(); the queue of completions has
// room for a withdrawn set, its withdrawals and a new set all completing
// before anyone looks.
constexpr unsigned kSubmissionEntries = 2 * (ReadinessRing::kMaxDescriptors + 1);
constexpr unsigned kCompletionEntries = 4 * (ReadinessRing::kMaxDescriptors + 1);

bool HasOperationsUsed(io_uring& ring)
{
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    if (probe == nullptr) {
        return false;
    }
    const bool all = io_uring_opcode_supported(probe, IORING_OP_POLL_ADD) != 0 &&
                     io_uring_opcode_supported(probe, IORING_OP_POLL_REMOVE) != 0 &&
                     io_uring_opcode_supported(probe, IORING_OP_TIMEOUT) != 0 &&
                     io_uring_opcode_supported(probe, IORING_OP_TIMEOUT_REMOVE) != 0;
    io_uring_free_probe(probe);
    return all;
}

} // namespace

std::unique_ptr<ReadinessRing> ReadinessRing::Open()
{
    std::unique_ptr<ReadinessRing> ring(new ReadinessRing);
    io_uring_params params{};
    // No deferred or cooperative task running: a completion must be posted
    // while the watching thread spins in user space, not at its next call.
    params.flags = IORING_SETUP_CQSIZE;
    params.cq_entries = kCompletionEntries;
    if (io_uring_queue_init_params(kSubmissionEntries, &ring->ring_, &params) < 0) {
        return nullptr;
    }
    ring->open_ = true;
    if (!HasOperationsUsed(ring->ring_)) {
        return nullptr; // the destructor closes the ring
    }
    ring->armed_.reserve(kMaxDescriptors + 1);
    return ring;
}

ReadinessRing::~ReadinessRing()
{
    if (open_) {
        io_uring_queue_exit(&ring_);
    }
}

bool ReadinessRing::TakeCompletions()
{
    bool current = false;
    unsigned head = 0;
    unsigned taken = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_, head, cqe)
    {
        ++taken;
        if (GenerationOf(cqe->user_data) == generation_ && cqe->res != -ECANCELED) {
            current = true;
        }
    }
    io_uring_cq_advance(&ring_, taken);
    return current;
}

io_uring_sqe* ReadinessRing::NextSqe()
{
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) {
        // Cannot happen with the sizes above; submitting makes room anyway.
        io_uring_submit(&ring_);
        sqe = io_uring_get_sqe(&ring_);
    }
    return sqe;
}

void ReadinessRing::Withdraw()
{
    // A request that completed already answers its withdrawal with ENOENT,
    // which is harmless; keeping no record of completions keeps this simple.
    for (const std::uint64_t tag : armed_) {
        io_uring_sqe* sqe = NextSqe();
        if ((tag & kDeadlineIndex) == kDeadlineIndex) {
            io_uring_prep_timeout_remove(sqe, tag, 0);
        } else {
            io_uring_prep_poll_remove(sqe, tag);
        }
        io_uring_sqe_set_data64(sqe, 0);
    }
    armed_.clear();
}

bool ReadinessRing::Watch(std::span<const pollfd> descriptors, int timeoutMs)
{
    // Completions of the set being replaced say nothing the new set will
    // not say again: its polls look at the descriptors' present state.
    TakeCompletions();
    Withdraw();
    ++generation_;
    const bool fits = descriptors.size() <= kMaxDescriptors;
    if (fits) {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            io_uring_sqe* sqe = NextSqe();
            io_uring_prep_poll_add(sqe, descriptors[i].fd, static_cast<unsigned>(descriptors[i].events));
            armed_.push_back(Tag(generation_, i));
            io_uring_sqe_set_data64(sqe, armed_.back());
        }
        if (timeoutMs >= 0) {
            deadline_.tv_sec = timeoutMs / 1000;
            deadline_.tv_nsec = static_cast<long long>(timeoutMs % 1000) * 1000000;
            io_uring_sqe* sqe = NextSqe();
            io_uring_prep_timeout(sqe, &deadline_, 0, 0);
            armed_.push_back(Tag(generation_, kDeadlineIndex));
            io_uring_sqe_set_data64(sqe, armed_.back());
        }
    }
    io_uring_submit(&ring_);
    return fits;
}

} // namespace ui::loop
