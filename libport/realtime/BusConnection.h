// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct DBusMessage;

namespace libport::realtime {

/// A client's connection to a D-Bus message bus over a Unix socket, in which
/// nothing waits past the caller's deadline: the socket never blocks, and
/// every step (connecting, authenticating, the bus's greeting, a call and its
/// reply) waits in poll() for what is left of that time. A bus that accepts
/// no connection (its listening queue full), or that takes one and then says
/// nothing (a stopped daemon), costs the caller its deadline and no more.
///
/// libdbus builds and reads the messages; it does none of the waiting, as its
/// own connections connect and authenticate without a bound.
class BusConnection {
public:
    using Clock = std::chrono::steady_clock;

    struct MessageUnref {
        void operator()(DBusMessage* message) const;
    };
    using Message = std::unique_ptr<DBusMessage, MessageUnref>;

    /// Connects to the first Unix socket of the D-Bus address (such as
    /// "unix:path=/run/dbus/system_bus_socket") that takes the connection,
    /// authenticates as this process's user and greets the bus, all before
    /// the deadline; nothing when that cannot be done.
    static std::unique_ptr<BusConnection> Open(const std::string& address, Clock::time_point deadline);

    /// Only Open() makes one.
    class Key {
        friend class BusConnection;
        explicit Key() = default;
    };
    BusConnection(Key, int fd);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    /// Sends a method call and returns its reply: a method return or an
    /// error. Nothing when no reply has come by the deadline or the
    /// connection fails; the connection is then of no further use.
    Message Call(DBusMessage& request, Clock::time_point deadline);

private:
    bool Authenticate(Clock::time_point deadline);
    bool SendAll(std::string_view bytes, Clock::time_point deadline);
    bool ReceiveMore(Clock::time_point deadline);
    bool Wait(short events, Clock::time_point deadline);
    Message NextMessage(Clock::time_point deadline);

    int fd_;
    std::string received_;
    std::uint32_t serial_ = 0;
};

} // namespace libport::realtime
