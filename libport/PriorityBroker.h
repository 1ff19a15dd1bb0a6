// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

struct DBusConnection;

namespace libport {

/// The desktop's priority broker, RealtimeKit on the system bus: it raises
/// the priority of a thread of a user who may not do so himself. Only its
/// nice-level call is used; its real-time call holds the thread to an
/// RLIMIT_RTTIME that a one-second gate would overrun.
///
/// The connection is made at the first request and kept. Every exchange is
/// bounded by a short timeout; once the bus or the broker fails to answer,
/// the broker is not asked again.
class PriorityBroker {
public:
    static constexpr int kReplyTimeoutMs = 250;

    /// address: a D-Bus address; empty for the system bus
    /// (DBUS_SYSTEM_BUS_ADDRESS or the system's default socket).
    explicit PriorityBroker(std::string address = {});
    ~PriorityBroker();
    PriorityBroker(const PriorityBroker&) = delete;
    PriorityBroker& operator=(const PriorityBroker&) = delete;

    /// Asks for the thread to run at the lowest nice value the broker grants.
    /// Returns the nice value granted, or nothing when the broker is absent,
    /// refuses, or would grant no more than the thread has.
    std::optional<int> raise(pid_t thread, int currentNice);

private:
    bool connect();
    std::optional<int> lowestNiceGranted();
    void giveUp();

    std::string address_;
    DBusConnection* bus_ = nullptr;
    std::optional<int> lowestNice_;
    bool unavailable_ = false;
};

} // namespace libport
