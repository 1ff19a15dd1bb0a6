// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger/ListenAddress.h"
#include "logger/MetricsBoard.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

struct MHD_Daemon;
struct MHD_Connection;

namespace logger {

/// Serves the board's latest snapshot over HTTP (libmicrohttpd), on threads
/// of its own: GET (or HEAD) /metrics answers the metrics, / a short page
/// naming them; other paths get 404, other methods 405.
///
/// A client gets bounded room and time: a request's head fits in
/// kRequestMemory or the request is refused, a connection idle for
/// kIdleTimeout is closed, and one that is still open kConnectionDeadline
/// after it came (a client that sends a byte a second) is shut down. Every
/// answer closes its connection, so that the deadline never cuts a kept-alive
/// scraper off between two requests.
///
/// A flood of slow or idle clients never locks a scraper out: at most
/// kConnectionLimit connections are held, and one more that comes makes room
/// for itself by shutting the oldest down (a scrape is answered within
/// milliseconds of its coming, a slow client is the one that stays); one
/// address holds at most kPerClientLimit of them, its oldest shut as its next
/// comes, so that a flood from one place leaves the rest for others.
class MetricsServer {
public:
    static constexpr std::size_t kRequestMemory = 16 * 1024;
    static constexpr unsigned kConnectionLimit = 64;
    static constexpr unsigned kPerClientLimit = 16;
    /// Connections taken past the limit while the oldest are being shut.
    static constexpr unsigned kFreshRoom = 16;
    static constexpr std::chrono::seconds kIdleTimeout{3};
    static constexpr std::chrono::seconds kConnectionDeadline{5};

    /// The address could not be served: its reason, in the system's words.
    class ListenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Binds and starts serving; throws ListenError.
    MetricsServer(const MetricsBoard& board, const ListenAddress& address);
    /// Stops the threads and closes every connection.
    ~MetricsServer();

    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    /// Where it listens, with the port the system gave for port 0.
    ListenAddress Address() const { return bound_; }

private:
    struct DaemonStop {
        void operator()(MHD_Daemon* daemon) const;
    };
    using Clock = std::chrono::steady_clock;
    struct OpenConnection {
        int socket = -1;
        Clock::time_point deadline;
        /// The client's address, without its port.
        std::string client;
        /// In the order the connections came.
        std::uint64_t number = 0;
    };

    struct Callbacks;
    friend struct Callbacks;

    static int Bind(const ListenAddress& address, ListenAddress& bound);
    void NoteConnection(MHD_Connection* connection, bool opened);
    void ShutDownOverdue(std::stop_token stop);
    /// Shuts the oldest connection down, of `client` or (empty) of all; under the lock.
    void ShutDownOldest(const std::string& client);

    const MetricsBoard& board_;
    ListenAddress bound_;
    std::mutex connectionsMutex_;
    std::condition_variable_any connectionsChanged_;
    /// Open connections by their handle; an entry leaves before its socket
    /// is closed, so a shutdown under the lock never reaches a reused one.
    std::map<MHD_Connection*, OpenConnection> connections_;
    std::uint64_t connectionsOpened_ = 0;
    std::unique_ptr<MHD_Daemon, DaemonStop> daemon_;
    std::jthread reaper_;
};

} // namespace logger
