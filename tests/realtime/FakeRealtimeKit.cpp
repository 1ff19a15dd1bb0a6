// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the desktop's priority broker on a private bus:
//
//   fake_realtimekit BUS_ADDRESS LOG_FILE MIN_NICE
//
// Owns org.freedesktop.RealtimeKit1, answers the MinNiceLevel property and
// MakeThreadHighPriority (which it carries out with setpriority, as the real
// broker does), and refuses MakeThreadRealtime. Each request is appended to
// LOG_FILE; the line "ready" once the name is owned.
#include <dbus/dbus.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kName = "org.freedesktop.RealtimeKit1";

// Each call opens, appends one line and closes the file; std::endl flushes it, so a process
// polling the log sees each line as soon as it is written.
void Log(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << std::endl;
}

// Any Properties.Get is answered the same way, whatever interface and property it names: an int32
// minNice wrapped in a variant.
DBusMessage* MinNiceLevel(DBusMessage* call, dbus_int32_t minNice)
{
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter top;
    DBusMessageIter variant;
    dbus_message_iter_init_append(reply, &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, DBUS_TYPE_INT32_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &minNice);
    dbus_message_iter_close_container(&top, &variant);
    return reply;
}

DBusMessage* MakeThreadHighPriority(DBusMessage* call, dbus_int32_t minNice, const std::string& log)
{
    dbus_uint64_t thread = 0;
    dbus_int32_t priority = 0;
    DBusError error;
    dbus_error_init(&error);
    // The call must carry a uint64 thread id and then an int32 priority; one without them gets
    // InvalidArgs and leaves no log line.
    if (!dbus_message_get_args(call, &error, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_INT32, &priority,
                               DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "thread and priority expected");
    }
    Log(log, "MakeThreadHighPriority " + std::to_string(thread) + " " + std::to_string(priority));
    // The floor is checked first, so setpriority is never tried below it: with minNice -15, a
    // request for -20 is denied and one for -15 is carried out.
    if (priority < minNice || setpriority(PRIO_PROCESS, static_cast<id_t>(thread), priority) != 0) {
        return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "not granted");
    }
    return dbus_message_new_method_return(call);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BUS_ADDRESS LOG_FILE MIN_NICE\n", argv[0]);
        return 2;
    }
    const std::string log = argv[2];
    // atoi gives 0 for text that is not a number.
    const dbus_int32_t minNice = std::atoi(argv[3]);
    DBusError error;
    dbus_error_init(&error);
    // A private connection must register with the bus before it can own a name, and DO_NOT_QUEUE
    // makes the request fail at once if the name is already owned.
    DBusConnection* bus = dbus_connection_open_private(argv[1], &error);
    if (bus == nullptr || !dbus_bus_register(bus, &error) ||
        dbus_bus_request_name(bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // A request that returns a non-owner reply may leave error.message unset.
        std::fprintf(stderr, "fake_realtimekit: %s\n", error.message != nullptr ? error.message : "no name");
        return 1;
    }
    // Written only after the name is owned, so a reader that sees "ready" can already reach the
    // broker.
    Log(log, "ready");
    // This blocks without a timeout until there is traffic, and ends with 0 once the connection
    // closes.
    while (dbus_connection_read_write(bus, -1)) {
        while (DBusMessage* call = dbus_connection_pop_message(bus)) {
            DBusMessage* reply = nullptr;
            if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) {
                reply = MinNiceLevel(call, minNice);
            } else if (dbus_message_is_method_call(call, kName, "MakeThreadHighPriority")) {
                reply = MakeThreadHighPriority(call, minNice, log);
            } else if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                Log(log, std::string("refused ") + dbus_message_get_member(call));
                reply = dbus_message_new_error(call, DBUS_ERROR_NOT_SUPPORTED, "not offered");
            }
            if (reply != nullptr) {
                dbus_connection_send(bus, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(call);
        }
    }
    return 0;
}
