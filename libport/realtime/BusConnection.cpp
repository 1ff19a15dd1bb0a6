// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/realtime/BusConnection.h"

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace libport::realtime {
namespace {

// The fixed part of a message's header, enough to tell its whole length.
constexpr std::size_t kFixedHeaderBytes = 16;

// Owns the entry array that dbus_parse_address fills, so every return from Open frees it; count is
// the number of entries in that array.
struct AddressEntries {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    ~AddressEntries()
    {
        if (entries != nullptr) {
            dbus_address_entries_free(entries);
        }
    }
};

// Builds the socket address for a "unix" entry that has a path or abstract key, with path taking
// precedence, and sets length to the bytes connect needs. Any other transport, or a name too long
// for sun_path, gives nothing. Example: path "/run/x" gives offsetof(sun_path)+6+1, which counts
// the NUL that the zeroed struct already holds. Abstract "foo" gives offsetof(sun_path)+1+3 with
// no trailing NUL, since every byte counted is part of an abstract name.
std::optional<sockaddr_un> UnixAddressOf(DBusAddressEntry* entry, socklen_t& length)
{
    if (std::strcmp(dbus_address_entry_get_method(entry), "unix") != 0) {
        return std::nullopt;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char* path = dbus_address_entry_get_value(entry, "path");
    const char* abstract = dbus_address_entry_get_value(entry, "abstract");
    // The name's first byte is NUL for an abstract socket.
    const std::size_t offset = path != nullptr ? 0 : 1;
    const char* name = path != nullptr ? path : abstract;
    // The ">=" keeps one byte free: the terminating NUL for a path, or the leading NUL for an
    // abstract name.
    if (name == nullptr || offset + std::strlen(name) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path + offset, name, std::strlen(name));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + std::strlen(name) +
                                    (path != nullptr ? 1 : 0));
    return address;
}

// A connected non-blocking socket, or -1. A listening queue that is full
// answers EAGAIN at once instead of holding the caller.
int ConnectBefore(const sockaddr_un& address, socklen_t length, BusConnection::Clock::time_point deadline)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        return fd;
    }
    // A connect still in progress is waited on for writability within what is left of the
    // deadline, and SO_ERROR then tells whether it succeeded. Rounding up turns 0.4 ms left into a
    // 1 ms wait, not a zero-timeout poll. Any other errno closes the socket.
    if (errno == EINPROGRESS) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - BusConnection::Clock::now());
        pollfd writable{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (left.count() > 0 && poll(&writable, 1, static_cast<int>(left.count())) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            return fd;
        }
    }
    close(fd);
    return -1;
}

// Gives two lowercase digits per byte, high nibble first: "10" becomes "3130".
std::string HexOf(std::string_view text)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

} // namespace

void BusConnection::MessageUnref::operator()(DBusMessage* message) const
{
    dbus_message_unref(message);
}

// Takes ownership of fd; the destructor closes it.
BusConnection::BusConnection(Key, int fd) : fd_(fd) {}

BusConnection::~BusConnection()
{
    close(fd_);
}

std::unique_ptr<BusConnection> BusConnection::Open(const std::string& address, Clock::time_point deadline)
{
    AddressEntries parsed;
    DBusError error;
    dbus_error_init(&error);
    // A malformed address ends here, and the error filled on that failure is freed.
    if (!dbus_parse_address(address.c_str(), &parsed.entries, &parsed.count, &error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    // Entries are tried in order. One that is not a Unix socket, or does not connect before the
    // deadline, is skipped. Once one connects, a failed authentication or greeting ends Open with
    // nothing rather than trying the next entry.
    for (int i = 0; i < parsed.count; ++i) {
        socklen_t length = 0;
        const std::optional<sockaddr_un> unixAddress = UnixAddressOf(parsed.entries[i], length);
        if (!unixAddress) {
            continue;
        }
        const int fd = ConnectBefore(*unixAddress, length, deadline);
        if (fd < 0) {
            continue;
        }
        auto bus = std::make_unique<BusConnection>(Key{}, fd);
        // Authentication, the greeting and its reply all share the one deadline given to Open.
        if (!bus->Authenticate(deadline)) {
            return nullptr;
        }
        // The bus's greeting, which every client must send first.
        Message hello(
            dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
        if (!hello) {
            return nullptr;
        }
        Message reply = bus->Call(*hello, deadline);
        // An error reply to Hello fails Open just as a missing reply does.
        if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            return nullptr;
        }
        return bus;
    }
    return nullptr;
}

// SASL EXTERNAL: the bus knows the user from the socket itself; the user id
// is sent as hex-encoded decimal text.
bool BusConnection::Authenticate(Clock::time_point deadline)
{
    // The protocol expects a single NUL byte before the first text command. A uid of 1000 is sent
    // as "AUTH EXTERNAL 31303030".
    const std::string request =
        std::string(1, '\0') + "AUTH EXTERNAL " + HexOf(std::to_string(getuid())) + "\r\n";
    if (!SendAll(request, deadline)) {
        return false;
    }
    std::size_t end = std::string::npos;
    // Reads until the first CRLF-terminated line. More than 512 bytes without one is taken as a
    // failure, which keeps the buffer bounded.
    while ((end = received_.find("\r\n")) == std::string::npos) {
        if (received_.size() > 512 || !ReceiveMore(deadline)) {
            return false;
        }
    }
    const bool accepted = received_.compare(0, 3, "OK ") == 0;
    // Only that line is removed; any bytes after it stay in received_ for NextMessage.
    received_.erase(0, end + 2);
    // BEGIN ends the text exchange; after it only binary messages flow.
    return accepted && SendAll("BEGIN\r\n", deadline);
}

BusConnection::Message BusConnection::Call(DBusMessage& request, Clock::time_point deadline)
{
    // Serials start at 1 on each connection, so Hello carries serial 1.
    const std::uint32_t serial = ++serial_;
    dbus_message_set_serial(&request, serial);
    char* marshalled = nullptr;
    int length = 0;
    if (!dbus_message_marshal(&request, &marshalled, &length)) {
        return nullptr;
    }
    const std::string bytes(marshalled, static_cast<std::size_t>(length));
    dbus_free(marshalled);
    if (!SendAll(bytes, deadline)) {
        return nullptr;
    }
    // Reads until a reply whose reply serial matches; other messages are dropped. Each NextMessage
    // waits no later than the deadline, so the loop ends with it.
    for (;;) {
        Message message = NextMessage(deadline);
        if (!message) {
            return nullptr;
        }
        const int type = dbus_message_get_type(message.get());
        // Signals the bus sends unasked (NameAcquired) are passed over.
        if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
            dbus_message_get_reply_serial(message.get()) == serial) {
            return message;
        }
    }
}

BusConnection::Message BusConnection::NextMessage(Clock::time_point deadline)
{
    for (;;) {
        // Sixteen bytes are enough for libdbus to compute the message's total length from its
        // header; a negative result means a header it cannot accept.
        if (received_.size() >= kFixedHeaderBytes) {
            const int needed =
                dbus_message_demarshal_bytes_needed(received_.data(), static_cast<int>(received_.size()));
            if (needed < 0) {
                return nullptr;
            }
            if (needed > 0 && received_.size() >= static_cast<std::size_t>(needed)) {
                DBusError error;
                dbus_error_init(&error);
                // A message that fails to demarshal still has its bytes removed and comes back
                // null, which Call treats as a failed connection.
                Message message(dbus_message_demarshal(received_.data(), needed, &error));
                dbus_error_free(&error);
                received_.erase(0, static_cast<std::size_t>(needed));
                return message;
            }
        }
        // Otherwise the bytes at hand are not yet a whole message; read more and look again.
        if (!ReceiveMore(deadline)) {
            return nullptr;
        }
    }
}

bool BusConnection::Wait(short events, Clock::time_point deadline)
{
    for (;;) {
        // The time left is recomputed on every pass, so EINTR retries do not stretch the deadline.
        // A poll timeout returns 0 and ends at the next check.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fd_, events, 0};
        const int result = poll(&ready, 1, static_cast<int>(left.count()));
        // Readiness includes error or hang-up; the send or recv that follows reports those.
        if (result > 0) {
            return true;
        }
        if (result < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool BusConnection::SendAll(std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a bus that went away fails the send, it does not end the program.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Partial sends advance the view. EAGAIN, EINTR or zero bytes sent wait for writability
        // until the deadline.
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (!Wait(POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

bool BusConnection::ReceiveMore(Clock::time_point deadline)
{
    std::array<char, 4096> chunk{};
    for (;;) {
        // Returns after the first chunk arrives, and callers loop as needed; a result of 0 means
        // the bus closed the connection.
        const ssize_t got = recv(fd_, chunk.data(), chunk.size(), 0);
        if (got > 0) {
            received_.append(chunk.data(), static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (!Wait(POLLIN, deadline)) {
            return false;
        }
    }
}

} // namespace libport::realtime
