// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/realtime/BusConnection.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace libport::realtime {

/// The desktop's priority broker, RealtimeKit on the system bus: it raises
/// the priority of a thread of a user who may not do so himself. Only its
/// nice-level call is used; its real-time call holds the thread to an
/// RLIMIT_RTTIME that a one-second gate would overrun.
///
/// The connection is made at the first request and kept. Each request, with
/// all it needs (connecting, the bus's greeting, the broker's lowest nice
/// value, the call itself), must be done within kReplyTimeoutMs: a bus that
/// is busy, stopped or broken costs the calling thread that long at most.
/// Once the bus or the broker fails to answer in time, the broker is not
/// asked again.
class PriorityBroker {
public:
    static constexpr int kReplyTimeoutMs = 250;

    /// address: a D-Bus address; empty for the system bus
    /// (DBUS_SYSTEM_BUS_ADDRESS or the system's default socket).
    explicit PriorityBroker(std::string address = {});
    ~PriorityBroker();
    PriorityBroker(const PriorityBroker&) = delete;
    PriorityBroker& operator=(const PriorityBroker&) = delete;

    /// False once the broker has failed to answer: it is not asked again.
    bool MayAsk() const noexcept { return !unavailable_; }

    /// Asks for the thread to run at the lowest nice value the broker grants.
    /// Returns the nice value granted, or nothing when the broker is absent,
    /// refuses, or would grant no more than the thread has.
    std::optional<int> Raise(pid_t thread, int currentNice);

private:
    std::optional<int> LowestNiceGranted(BusConnection::Clock::time_point deadline);
    void GiveUp();

    std::string address_;
    std::unique_ptr<BusConnection> bus_;
    std::optional<int> lowestNice_;
    bool unavailable_ = false;
};

} // namespace libport::realtime
