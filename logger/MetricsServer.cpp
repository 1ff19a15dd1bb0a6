// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/MetricsServer.h"

#include "logger/MetricsText.h"

#include <microhttpd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace logger {
namespace {

// Served for GET or HEAD on "/" as text/html; it only points a visitor at /metrics, and the scrape
// path never reads it.
constexpr std::string_view kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><title>plostera-log</title></head>\n"
    "<body><h1>plostera-log</h1>\n"
    "<p>The frequency meter's readings: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";
// The queue passed to listen() in Bind: connections the kernel holds until the daemon's thread
// accepts them.
constexpr int kListenBacklog = 64;

/// A socket that closes itself unless handed on.
class Socket {
public:
    // Takes ownership of the descriptor; a negative one, such as a failed ::socket() returns, is
    // held without being closed.
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing once the descriptor belongs to the caller
    // or to the daemon.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

/// getaddrinfo's answer, freed at the end of the scope.
struct AddressList {
    addrinfo* first = nullptr;
    // Stays null when getaddrinfo fails, so nothing is freed then.
    ~AddressList()
    {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
};

/// Blocks every signal on the calling thread for its scope, so that the
/// threads started in it never take one: a signal that ends the logger then
/// always reaches the logger's own thread, which waits for it in its pump.
class SignalsBlocked {
public:
    // Threads inherit the mask of the thread that creates them, so whatever starts while this
    // object lives, the daemon's thread and the reaper, starts with every signal blocked; the old
    // mask is kept in before_ and set back at the end of the scope.
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

// The body is copied (MHD_RESPMEM_MUST_COPY), so the caller's string, often a temporary from
// Render, may go as soon as this returns. The queued response holds its own reference, which makes
// destroying it at once correct. MHD_NO, when no response could be made, tells the daemon to drop
// the connection.
MHD_Result Answer(MHD_Connection* connection, unsigned status, std::string_view contentType,
                  std::string_view body)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    // A string_view need not end in a NUL, so a std::string gives the C string the call needs.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(contentType).c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

/// The client's address without its port, for the limit on one client.
std::string ClientOf(MHD_Connection* connection)
{
    // The host is turned into digits only (NI_NUMERICHOST), so no name lookup runs on the daemon's
    // thread. Every client whose address cannot be read shares the one key "?" and so the one
    // per-client limit.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return "?";
    }
    const sockaddr* address = info->client_addr;
    // Any family other than AF_INET6 is taken as IPv4: an IPv6 client gives sizeof(sockaddr_in6),
    // any other sizeof(sockaddr_in).
    const socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST];
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return host;
}

} // namespace

struct MetricsServer::Callbacks {
    // The path is checked before the method: POST /other gets 404, POST /metrics gets 405 with its
    // Allow header. Upload data is ignored, and every request is answered on the first call for
    // it.
    static MHD_Result Request(void* server, MHD_Connection* connection, const char* url, const char* method,
                              const char* /*version*/, const char* /*uploadData*/,
                              std::size_t* /*uploadSize*/, void** /*requestContext*/)
    {
        const std::string_view path(url);
        const std::string_view verb(method);
        if (path != "/metrics" && path != "/") {
            return Answer(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8",
                          "Not found: try /metrics\n");
        }
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
            return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                          "Only GET and HEAD\n");
        }
        if (path == "/") {
            return Answer(connection, MHD_HTTP_OK, "text/html; charset=utf-8", kIndexPage);
        }
        // With no Accept header the empty text selects the Prometheus format.
        const char* accept = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
        const MetricsText::Format format = MetricsText::ForAccept(accept == nullptr ? "" : accept);
        // The shared pointer keeps this snapshot alive through Render, even if the logger
        // publishes the next one meanwhile.
        const std::shared_ptr<const MetricsSnapshot> snapshot =
            static_cast<MetricsServer*>(server)->board_.Latest();
        return Answer(connection, MHD_HTTP_OK, MetricsText::ContentType(format),
                      MetricsText::Render(*snapshot, format));
    }

    static void Connection(void* server, MHD_Connection* connection, void** /*socketContext*/,
                           MHD_ConnectionNotificationCode code)
    {
        // Only MHD_CONNECTION_NOTIFY_STARTED counts as an opening; any other code is taken as the
        // connection's end and removes its entry.
        static_cast<MetricsServer*>(server)->NoteConnection(connection,
                                                            code == MHD_CONNECTION_NOTIFY_STARTED);
    }
};

void MetricsServer::DaemonStop::operator()(MHD_Daemon* daemon) const
{
    MHD_stop_daemon(daemon);
}

MetricsServer::MetricsServer(const MetricsBoard& board, const ListenAddress& address) : board_(board)
{
    // Binding comes first, outside the blocked scope. The Socket closes the descriptor if the
    // daemon then fails to start and the constructor throws.
    Socket listening(Bind(address, bound_));
    const SignalsBlocked forTheServersThreads;
    const auto flags = static_cast<unsigned>(MHD_USE_AUTO_INTERNAL_THREAD);
    // The daemon admits kFreshRoom more than kConnectionLimit (64 + 16 = 80), so a 65th connection
    // is still accepted and NoteConnection makes room for it by shutting the oldest.
    daemon_.reset(MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Callbacks::Request, this, MHD_OPTION_LISTEN_SOCKET, listening.Get(),
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit + kFreshRoom, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kRequestMemory, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleTimeout.count()),
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Connection, this, MHD_OPTION_END));
    if (!daemon_) {
        throw ListenError(bound_.Text() + ": the HTTP server did not start");
    }
    listening.Release(); // the daemon closes it when it stops
    // The reaper starts while signals are still blocked. It is declared after daemon_, so it is
    // stopped and joined before the daemon stops.
    reaper_ = std::jthread([this](std::stop_token stop) { ShutDownOverdue(stop); });
}

// Members go in reverse order of declaration: reaper_ first, so that no shutdown runs against the
// daemon while it is stopping and sending its last close notices.
MetricsServer::~MetricsServer() = default;

// Tries each address getaddrinfo gives, in its order, and keeps the first on which socket,
// setsockopt, bind and listen all succeed; the service is numeric because the port is given as
// digits.
int MetricsServer::Bind(const ListenAddress& address, ListenAddress& bound)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    AddressList found;
    const std::string port = std::to_string(address.port);
    if (const int error = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found.first); error != 0) {
        throw ListenError(address.Text() + ": " + gai_strerror(error));
    }
    // Reported if the list holds no candidate; otherwise it is replaced by the errno of the last
    // candidate's failing call.
    int lastError = EADDRNOTAVAIL;
    for (const addrinfo* candidate = found.first; candidate != nullptr; candidate = candidate->ai_next) {
        Socket listening(
            ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int on = 1;
        // The calls run in order and stop at the first that fails, whose errno is kept; the Socket
        // closes the descriptor on continue. SO_REUSEADDR lets a restarted logger bind while old
        // connections linger in TIME_WAIT.
        if (listening.Get() < 0 ||
            ::setsockopt(listening.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(listening.Get(), candidate->ai_addr, candidate->ai_addrlen) != 0 ||
            ::listen(listening.Get(), kListenBacklog) != 0) {
            lastError = errno;
            continue;
        }
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        char host[NI_MAXHOST];
        char service[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&local), length, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            bound = ListenAddress::Parse(std::string("[") + host + "]:" + service).value_or(address);
        } else {
            bound = address;
        }
        return listening.Release();
    }
    throw ListenError(address.Text() + ": " + std::strerror(lastError));
}

// Runs on the daemon's thread under the lock. An opening gets a deadline of now plus 5 s and the
// next serial number, and the limits are then checked in turn. For example, the 17th open
// connection from one address shuts that address's oldest; if 65 are still open after that, the
// oldest of all is shut.
void MetricsServer::NoteConnection(MHD_Connection* connection, bool opened)
{
    const std::lock_guard lock(connectionsMutex_);
    if (!opened) {
        connections_.erase(connection);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without its descriptor a connection is not tracked: it gets no deadline and does not count
    // toward the limits.
    if (info == nullptr) {
        return;
    }
    const std::string client = ClientOf(connection);
    connections_[connection] = {info->connect_fd, Clock::now() + kConnectionDeadline, client,
                                ++connectionsOpened_};
    // The count includes the connection just added.
    std::size_t fromClient = 0;
    for (const auto& [handle, open] : connections_) {
        fromClient += open.client == client ? 1U : 0U;
    }
    if (fromClient > kPerClientLimit) {
        ShutDownOldest(client);
    }
    if (connections_.size() > kConnectionLimit) {
        ShutDownOldest({});
    }
    // Wakes the reaper, which may have been waiting with no deadline at all.
    connectionsChanged_.notify_one();
}

// The map is keyed by handle, not by age, so the oldest is found by its serial number in a full
// scan. Erasing the entry before the daemon closes the socket keeps the map's rule; the later
// close notice then finds nothing to erase.
void MetricsServer::ShutDownOldest(const std::string& client)
{
    auto oldest = connections_.end();
    for (auto entry = connections_.begin(); entry != connections_.end(); ++entry) {
        if ((client.empty() || entry->second.client == client) &&
            (oldest == connections_.end() || entry->second.number < oldest->second.number)) {
            oldest = entry;
        }
    }
    if (oldest != connections_.end()) {
        // As at the deadline: the daemon closes it as one the client ended.
        ::shutdown(oldest->second.socket, SHUT_RDWR);
        connections_.erase(oldest);
    }
}

// Holds the lock except while it waits. Each pass shuts the connections that are past their
// deadline, finds the earliest deadline left, and sleeps until then, until a new connection comes
// or until stop is requested by the jthread's destructor. A connection that closes does not wake
// it: the next pass simply no longer finds it.
void MetricsServer::ShutDownOverdue(std::stop_token stop)
{
    std::unique_lock lock(connectionsMutex_);
    while (!stop.stop_requested()) {
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        for (auto entry = connections_.begin(); entry != connections_.end();) {
            if (entry->second.deadline <= now) {
                // The daemon's thread sees the end at its next poll and
                // closes the connection as one the client ended.
                ::shutdown(entry->second.socket, SHUT_RDWR);
                entry = connections_.erase(entry);
            } else {
                next = std::min(next, entry->second.deadline);
                ++entry;
            }
        }
        // Only a new connection ends the wait early, since it can bring a deadline where none was
        // pending.
        const std::uint64_t seen = connectionsOpened_;
        const auto newConnection = [this, seen] { return connectionsOpened_ != seen; };
        if (next == Clock::time_point::max()) {
            connectionsChanged_.wait(lock, stop, newConnection);
        } else {
            connectionsChanged_.wait_until(lock, stop, next, newConnection);
        }
    }
}

} // namespace logger
