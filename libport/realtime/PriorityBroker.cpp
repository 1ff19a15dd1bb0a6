// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/realtime/PriorityBroker.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace libport::realtime {
namespace {

// The same name serves as the broker's bus name and its interface.
constexpr const char* kBrokerName = "org.freedesktop.RealtimeKit1";
constexpr const char* kBrokerPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

using Message = BusConnection::Message;

// An unset or empty variable falls back to the default socket.
std::string SystemBusAddress()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? address : kDefaultSystemBus;
}

/// Whether an error reply says that no one will answer, now or later.
bool MeansAbsent(DBusMessage& reply)
{
    // Only error replies carry a name; a method return gives null and is not counted as absence.
    const char* name = dbus_message_get_error_name(&reply);
    if (name == nullptr) {
        return false;
    }
    for (const char* absent : {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_SERVICE_UNKNOWN,
                               DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_DISCONNECTED, DBUS_ERROR_NO_SERVER}) {
        if (std::strcmp(name, absent) == 0) {
            return true;
        }
    }
    return false;
}

bool IsError(DBusMessage& reply)
{
    return dbus_message_get_type(&reply) == DBUS_MESSAGE_TYPE_ERROR;
}

} // namespace

PriorityBroker::PriorityBroker(std::string address) : address_(std::move(address)) {}

PriorityBroker::~PriorityBroker() = default;

void PriorityBroker::GiveUp()
{
    unavailable_ = true;
    bus_.reset();
}

std::optional<int> PriorityBroker::LowestNiceGranted(BusConnection::Clock::time_point deadline)
{
    // After the first successful read, every later request reuses the cached value. This needs
    // bus_ to be non-null, which Raise checks.
    if (lowestNice_) {
        return lowestNice_;
    }
    // Properties.Get(interface, "MinNiceLevel") answers with a single variant, which must hold an
    // int32.
    Message get(dbus_message_new_method_call(kBrokerName, kBrokerPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    const char* interface = kBrokerName;
    const char* property = "MinNiceLevel";
    if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                          &property, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    Message reply = bus_->Call(*get, deadline);
    if (!reply || IsError(*reply)) {
        return std::nullopt;
    }
    DBusMessageIter top;
    DBusMessageIter variant;
    if (!dbus_message_iter_init(reply.get(), &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&top, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) {
        return std::nullopt;
    }
    dbus_int32_t level = 0;
    dbus_message_iter_get_basic(&variant, &level);
    // Values below -20 are clamped to -20, the lowest nice value there is.
    lowestNice_ = level < -20 ? -20 : level;
    return lowestNice_;
}

std::optional<int> PriorityBroker::Raise(pid_t thread, int currentNice)
{
    if (unavailable_) {
        return std::nullopt;
    }
    // One deadline over the whole request, however many steps it takes.
    const auto deadline = BusConnection::Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    if (!bus_) {
        // The connection is opened on the first request and kept for later ones.
        bus_ = BusConnection::Open(address_.empty() ? SystemBusAddress() : address_, deadline);
    }
    const std::optional<int> lowest = bus_ ? LowestNiceGranted(deadline) : std::nullopt;
    // A failed connection or property read gives up on the broker for good.
    if (!lowest) {
        GiveUp();
        return std::nullopt;
    }
    // Example: the broker grants -11 and the thread already runs at -15, so there is nothing to
    // ask for.
    if (*lowest >= currentNice) {
        return std::nullopt;
    }
    Message call(
        dbus_message_new_method_call(kBrokerName, kBrokerPath, kBrokerName, "MakeThreadHighPriority"));
    // The thread id is sent as uint64 and the nice value as int32.
    const dbus_uint64_t threadId = static_cast<dbus_uint64_t>(thread);
    const dbus_int32_t priority = *lowest;
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &threadId, DBUS_TYPE_INT32,
                                           &priority, DBUS_TYPE_INVALID)) {
        // Failing to build the message returns nothing without giving up on the broker.
        return std::nullopt;
    }
    Message reply = bus_->Call(*call, deadline);
    if (reply && !IsError(*reply)) {
        return lowest;
    }
    // A refusal may pass (the broker limits requests per user); silence and
    // a broken connection will not.
    if (!reply || MeansAbsent(*reply)) {
        GiveUp();
    }
    return std::nullopt;
}

} // namespace libport::realtime
