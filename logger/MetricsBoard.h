// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger/MetricsSnapshot.h"

#include <memory>
#include <mutex>

namespace logger {

/// Hands the latest snapshot from the logger's thread to the server's.
///
/// The lock guards only the swap of a pointer: a gate's end never waits on
/// a scrape that renders its text, and a scrape never waits on a gate; a
/// reader keeps the snapshot it took alive for as long as it needs it.
class MetricsBoard {
public:
    explicit MetricsBoard(MetricsSnapshot first);

    MetricsBoard(const MetricsBoard&) = delete;
    MetricsBoard& operator=(const MetricsBoard&) = delete;

    void Publish(MetricsSnapshot snapshot);
    std::shared_ptr<const MetricsSnapshot> Latest() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const MetricsSnapshot> latest_;
};

} // namespace logger
