// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/PriorityBroker.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace libport {
namespace {

constexpr const char* kBrokerName = "org.freedesktop.RealtimeKit1";
constexpr const char* kBrokerPath = "/org/freedesktop/RealtimeKit1";
// Used only when no address was given to the constructor and DBUS_SYSTEM_BUS_ADDRESS is unset or
// empty.
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

/// A DBusError that frees itself.
class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    bool set() const { return dbus_error_is_set(&error_) != 0; }
    /// Whether the error says that no one will answer, now or later.
    bool meansAbsent() const
    {
        // Timeouts, no reply, an unknown or ownerless service and a lost or absent bus all mean
        // the broker is gone; any other error, such as a refusal, does not.
        for (const char* name :
             {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_SERVICE_UNKNOWN,
              DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_DISCONNECTED, DBUS_ERROR_NO_SERVER}) {
            if (dbus_error_has_name(&error_, name))
                return true;
        }
        return false;
    }

private:
    DBusError error_;
};

std::string SystemBusAddress()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? address : kDefaultSystemBus;
}

} // namespace

// An empty address leaves the choice of bus to connect(), which reads the environment only then.
PriorityBroker::PriorityBroker(std::string address) : address_(std::move(address)) {}

PriorityBroker::~PriorityBroker()
{
    // The connection was opened private, and libdbus requires such a connection to be closed
    // before its last reference goes.
    if (bus_ != nullptr) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
    }
}

void PriorityBroker::giveUp()
{
    // Set before closing, so that every later raise() returns at once without touching the bus.
    unavailable_ = true;
    if (bus_ != nullptr) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
    }
}

bool PriorityBroker::connect()
{
    // A kept connection is reused; one that has dropped reports false, and raise() then gives up
    // for good.
    if (bus_ != nullptr)
        return dbus_connection_get_is_connected(bus_) != 0;
    const std::string address = address_.empty() ? SystemBusAddress() : address_;
    Error error;
    bus_ = dbus_connection_open_private(address.c_str(), error.get());
    if (bus_ == nullptr)
        return false;
    // A lost bus must not end the program, as it would by default.
    dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    // The bus's greeting, sent by hand: dbus_bus_register waits up to the
    // library's default 25 s for a bus that does not answer.
    Message hello(
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello)
        return false;
    // On failure bus_ stays set, but raise() gives up at once, which closes it.
    Message reply(dbus_connection_send_with_reply_and_block(bus_, hello.get(), kReplyTimeoutMs, error.get()));
    return reply != nullptr;
}

std::optional<int> PriorityBroker::lowestNiceGranted()
{
    // The broker's limit is asked once and cached; a failed query is not cached, but raise() gives
    // up after it.
    if (lowestNice_)
        return lowestNice_;
    Message get(dbus_message_new_method_call(kBrokerName, kBrokerPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    const char* interface = kBrokerName;
    const char* property = "MinNiceLevel";
    // Properties.Get takes the interface and property names and answers with a variant that must
    // hold an int32.
    if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                          &property, DBUS_TYPE_INVALID))
        return std::nullopt;
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(bus_, get.get(), kReplyTimeoutMs, error.get()));
    if (!reply)
        return std::nullopt;
    DBusMessageIter top;
    DBusMessageIter variant;
    if (!dbus_message_iter_init(reply.get(), &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&top, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32)
        return std::nullopt;
    dbus_int32_t level = 0;
    dbus_message_iter_get_basic(&variant, &level);
    // Clamped to the kernel's lowest nice value: a broker answering -25 is taken as -20.
    lowestNice_ = level < -20 ? -20 : level;
    return lowestNice_;
}

std::optional<int> PriorityBroker::raise(pid_t thread, int currentNice)
{
    if (unavailable_)
        return std::nullopt;
    // Neither an unreachable bus nor a broker that cannot state its limit is retried: both mark
    // the broker unavailable.
    if (!connect()) {
        giveUp();
        return std::nullopt;
    }
    const std::optional<int> lowest = lowestNiceGranted();
    if (!lowest) {
        giveUp();
        return std::nullopt;
    }
    // Nice values rise as priority falls: with the broker at -15 and the thread already at -15 or
    // below, there is nothing to gain.
    if (*lowest >= currentNice)
        return std::nullopt;
    Message call(
        dbus_message_new_method_call(kBrokerName, kBrokerPath, kBrokerName, "MakeThreadHighPriority"));
    // The broker takes the kernel thread id as uint64 and the nice value as int32.
    const dbus_uint64_t threadId = static_cast<dbus_uint64_t>(thread);
    const dbus_int32_t priority = *lowest;
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &threadId, DBUS_TYPE_INT32,
                                           &priority, DBUS_TYPE_INVALID))
        return std::nullopt;
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(bus_, call.get(), kReplyTimeoutMs, error.get()));
    // Signals the bus sends unasked (NameAcquired) would pile up unread.
    while (DBusMessage* unread = dbus_connection_pop_message(bus_))
        dbus_message_unref(unread);
    // The value returned is the broker's lowest level, not one read back from the thread.
    if (reply)
        return lowest;
    // A refusal may pass (the broker limits requests per user); silence will not.
    if (error.meansAbsent())
        giveUp();
    return std::nullopt;
}

} // namespace libport
