// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/MetricsBoard.h"

#include <utility>

namespace logger {

MetricsBoard::MetricsBoard(MetricsSnapshot first)
    : latest_(std::make_shared<const MetricsSnapshot>(std::move(first)))
{
}

void MetricsBoard::Publish(MetricsSnapshot snapshot)
{
    // Built outside the lock; the old one is freed outside it too, by
    // whichever holder lets go of it last.
    std::shared_ptr<const MetricsSnapshot> next =
        std::make_shared<const MetricsSnapshot>(std::move(snapshot));
    {
        const std::lock_guard lock(mutex_);
        latest_.swap(next);
    }
}

std::shared_ptr<const MetricsSnapshot> MetricsBoard::Latest() const
{
    const std::lock_guard lock(mutex_);
    return latest_;
}

} // namespace logger
