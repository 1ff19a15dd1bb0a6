// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/EdgeRing.h"

#include <algorithm>

namespace libport::serial {

// Each push overwrites the slot at next_, so once the ring has wrapped the oldest change is lost
// silently; count_ stops growing at kCapacity.
void EdgeRing::Push(const Change& change)
{
    std::lock_guard lock(mutex_);
    slots_[next_] = change;
    next_ = (next_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
}

std::vector<EdgeRing::Change> EdgeRing::Take(std::size_t most)
{
    std::lock_guard lock(mutex_);
    std::size_t given = std::min(count_, most);
    std::vector<Change> taken;
    taken.reserve(given);
    // The latest `given` end just before next_.
    std::size_t first = (next_ + kCapacity - given) % kCapacity;
    // For example, with next_ = 3 and given = 5, first is (3 + 512 - 5) % 512 = 510, and slots
    // 510, 511, 0, 1, 2 are copied in that order.
    for (std::size_t i = 0; i < given; ++i) {
        taken.push_back(slots_[(first + i) % kCapacity]);
    }
    // All held changes count as taken, even those past `most`; next_ stays, so later pushes
    // continue the ring.
    count_ = 0;
    return taken;
}

void EdgeRing::Clear()
{
    std::lock_guard lock(mutex_);
    // Old slots keep their data, but Take never reads more than count_ of them.
    count_ = 0;
}

} // namespace libport::serial
