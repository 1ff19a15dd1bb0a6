// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics server on loopback, through plain sockets: what each request
// is answered, and clients that would hold it: an oversized head, a client
// that sends a byte a second, hundreds of connections at once, scrapes while
// the snapshots change under them.
#include "logger/MetricsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tests {
namespace {

using logger::ListenAddress;
using logger::MetricsBoard;
using logger::MetricsServer;
using logger::MetricsSnapshot;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// A generous bound on "at once": far above a loopback round trip, far below
/// the server's own deadlines.
constexpr auto kPrompt = 2s;

// A blocking TCP client on IPv4 loopback. The constructor connects at once and records whether
// that worked, so a test can hold many idle connections. If socket fails, connect on the bad
// descriptor fails too, and Connected reports false.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test process. Gives true only when one call sent the whole text.
    bool Send(std::string_view text) const
    {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    /// Reads until the server closes the connection or `limit` passes; true
    /// when it closed.
    bool ReadToEnd(std::string& text, Clock::duration limit) const
    {
        // One deadline for the whole read, so a server sending bytes slowly cannot stretch it past
        // limit.
        const Clock::time_point end = Clock::now() + limit;
        char buffer[4096];
        for (;;) {
            // Rounding up turns a few microseconds left into 1 ms instead of 0, which poll would
            // take as no wait. A count at or below zero means the deadline has passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd ready{fd_, POLLIN, 0};
            // A poll timeout (0) and a poll failure (-1) both report the connection as still open.
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) {
                return false;
            }
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return true; // the end, or a reset: closed either way
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

// Each test gets its own board, starting at zero gates, and a server on a loopback port the system
// picks. board_ is declared first, so it is built before the server and destroyed after it.
class MetricsServing : public ::testing::Test {
protected:
    // Good and marked gates are set equal in every snapshot, so a scrape showing different counts
    // has mixed two snapshots.
    static MetricsSnapshot Snapshot(std::uint64_t gates)
    {
        MetricsSnapshot snapshot;
        snapshot.version = "1.00";
        snapshot.goodGates = gates;
        snapshot.markedGates = gates;
        return snapshot;
    }

    /// The whole answer to one request, which must end with the connection.
    std::string Ask(std::string_view request) const
    {
        // The port is read back from the server, since 0 was asked for. EXPECT rather than ASSERT
        // lets a failed step still return what arrived.
        Client client(server_.Address().port);
        EXPECT_TRUE(client.Connected());
        EXPECT_TRUE(client.Send(request));
        std::string answer;
        EXPECT_TRUE(client.ReadToEnd(answer, kPrompt)) << "not answered and closed: " << answer;
        return answer;
    }

    // The smallest HTTP/1.1 request for the metrics; HTTP/1.1 requires the Host header.
    std::string Scrape() const { return Ask("GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n"); }

    MetricsBoard board_{Snapshot(0)};
    MetricsServer server_{board_, ListenAddress{"127.0.0.1", 0}};
};

// status is the code expected after "HTTP/1.1 "; has lists texts the answer must contain, lacks
// texts it must not.
struct RequestRow {
    const char* name;
    const char* request;
    const char* status;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
};

class MetricsRequests : public MetricsServing, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(MetricsRequests, AreAnswered)
{
    const RequestRow& row = GetParam();
    const std::string answer = Ask(row.request);
    // Only the code is matched, so any reason phrase after it passes.
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + row.status)) << answer;
    for (const char* part : row.has) {
        EXPECT_NE(answer.find(part), std::string::npos) << "no " << part << " in\n" << answer;
    }
    for (const char* part : row.lacks) {
        EXPECT_EQ(answer.find(part), std::string::npos) << part << " in\n" << answer;
    }
}

// A plain request gets the text format, version 0.0.4, without "# EOF". An Accept for OpenMetrics
// gets that type, ending in "# EOF". HTTP/1.0 without Host is served, and a query string is
// ignored. HEAD gets the headers but no metric lines. The root gets an HTML page linking /metrics.
// Other paths get 404. Other methods get 405, with Allow naming GET and HEAD.
INSTANTIATE_TEST_SUITE_P(
    Table, MetricsRequests,
    ::testing::Values(
        RequestRow{"Metrics",
                   "GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n",
                   "200",
                   {"Content-Type: text/plain; version=0.0.4; charset=utf-8", "Connection: close",
                    "\nplostera_gates_total{port=\"COM2\",outcome=\"good\"} 0\n",
                    "\nplostera_build_info{version=\"1.00\"} 1\n"},
                   {"# EOF"}},
        RequestRow{
            "OpenMetrics",
            "GET /metrics HTTP/1.1\r\nHost: t\r\nAccept: application/openmetrics-text; version=1.0.0\r\n\r\n",
            "200",
            {"Content-Type: application/openmetrics-text; version=1.0.0; charset=utf-8", "\n# EOF\n"},
            {}},
        RequestRow{"Http10", "GET /metrics HTTP/1.0\r\n\r\n", "200", {"plostera_build_info"}, {}},
        RequestRow{"QueryIgnored",
                   "GET /metrics?x=1 HTTP/1.1\r\nHost: t\r\n\r\n",
                   "200",
                   {"plostera_build_info"},
                   {}},
        RequestRow{
            "Head", "HEAD /metrics HTTP/1.1\r\nHost: t\r\n\r\n", "200", {"version=0.0.4"}, {"plostera_"}},
        RequestRow{
            "Index", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", "200", {"text/html", "href=\"/metrics\""}, {}},
        RequestRow{"OtherPath", "GET /metricsx HTTP/1.1\r\nHost: t\r\n\r\n", "404", {}, {"plostera_"}},
        RequestRow{"Favicon", "GET /favicon.ico HTTP/1.1\r\nHost: t\r\n\r\n", "404", {}, {}},
        RequestRow{"Post",
                   "POST /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello",
                   "405",
                   {"Allow: GET, HEAD"},
                   {"plostera_"}},
        RequestRow{"Delete", "DELETE / HTTP/1.1\r\nHost: t\r\n\r\n", "405", {"Allow: GET, HEAD"}, {}},
        RequestRow{"Put", "PUT /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", "405", {}, {}}),
    [](const auto& row) { return row.param.name; });

TEST_F(MetricsServing, AnOversizedHeadIsRefused)
{
    // Four times kRequestMemory, so the head cannot fit. The server may answer with a 4xx or just
    // close, but must not serve metrics, and a scrape afterwards must still succeed.
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(4 * MetricsServer::kRequestMemory, 'x') +
        "\r\n\r\n";
    Client client(server_.Address().port);
    client.Send(request); // may fail part way: the server is free to close early
    std::string answer;
    EXPECT_TRUE(client.ReadToEnd(answer, kPrompt)) << "still open";
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 4")) << answer;
    EXPECT_EQ(answer.find("plostera_"), std::string::npos) << answer;
    EXPECT_TRUE(Scrape().starts_with("HTTP/1.1 200"));
}

TEST_F(MetricsServing, AClientSendingAByteASecondIsCutOff)
{
    Client slow(server_.Address().port);
    // No CRLF follows the x's, so the head is never complete and only the server's deadline can
    // end the connection.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: t\r\nX-Slow: " + std::string(60, 'x');
    const Clock::time_point start = Clock::now();
    bool closed = false;
    std::string answer;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        slow.Send(request.substr(i, 1));
        // After each byte, waits up to 1 s for a close, so 60-odd bytes last until the server cuts
        // the client off or the bytes run out.
        closed = slow.ReadToEnd(answer, 1s);
        // Others are served meanwhile.
        if (i == 1) {
            // A scrape while the slow client is mid-request must be served in full, so one held
            // connection does not block the others.
            EXPECT_TRUE(Scrape().starts_with("HTTP/1.1 200"));
        }
    }
    const auto held = Clock::now() - start;
    EXPECT_TRUE(closed) << "open after " << request.size() << " bytes";
    // The close must come close to kConnectionDeadline: no more than 1 s early and no more than
    // kPrompt late.
    EXPECT_GE(held, MetricsServer::kConnectionDeadline - 1s);
    EXPECT_LE(held, MetricsServer::kConnectionDeadline + kPrompt);
    EXPECT_EQ(answer.find("plostera_"), std::string::npos) << answer;
}

TEST_F(MetricsServing, HundredsOfConnectionsAtOnce)
{
    // Idle connections beyond the limit are closed as they come, the rest at
    // the idle timeout; afterwards the server answers as before.
    std::vector<std::unique_ptr<Client>> idle;
    // 300 connections that never send a byte.
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<Client>(server_.Address().port));
    }
    const Clock::time_point start = Clock::now();
    int closed = 0;
    for (const auto& client : idle) {
        std::string answer;
        // All clients share one deadline from start, kConnectionDeadline plus kPrompt. Each read
        // gets only what is left, clamped at zero, so the loop cannot outlast that deadline
        // however many clients remain.
        const auto left = MetricsServer::kConnectionDeadline + kPrompt - (Clock::now() - start);
        closed += client->ReadToEnd(answer, std::max<Clock::duration>(left, 0s)) ? 1 : 0;
    }
    EXPECT_EQ(closed, 300) << "connections the server still held";
    EXPECT_TRUE(Scrape().starts_with("HTTP/1.1 200"));

    // As many scrapers at once: each is answered in full or closed unanswered.
    std::atomic<int> answered = 0;
    std::atomic<int> broken = 0;
    // jthreads join when destroyed, so clear() waits for every scraper to finish.
    std::vector<std::jthread> scrapers;
    for (int i = 0; i < 300; ++i) {
        scrapers.emplace_back([&] {
            Client client(server_.Address().port);
            client.Send("GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n");
            std::string answer;
            const bool ended = client.ReadToEnd(answer, MetricsServer::kConnectionDeadline + kPrompt);
            // Answered means a 200 ending with the build_info line. A connection closed with
            // nothing read is a refusal and counts as neither. A partial answer, or a connection
            // still open at the limit, is broken.
            if (answer.starts_with("HTTP/1.1 200") &&
                answer.ends_with("plostera_build_info{version=\"1.00\"} 1\n")) {
                ++answered;
            } else if (!ended || !answer.empty()) {
                ++broken;
            }
        });
    }
    scrapers.clear();
    // At least half the connection limit must be served in full, and no scraper may be broken.
    EXPECT_GE(answered, MetricsServer::kConnectionLimit / 2);
    EXPECT_EQ(broken, 0);
}

// A flood of clients that hold their connections (idle, or a head that
// never ends) far past the limit: scrapes that come meanwhile are answered
// at once, each making room for itself, and the flood's own connections
// are closed in time.
TEST_F(MetricsServing, AFloodOfSlowClientsLetsEveryScrapeThrough)
{
    struct Flood {
        const char* what;
        const char* sends;
    };
    for (const Flood& flood :
         {Flood{"idle", ""}, Flood{"a head that never ends", "GET /metrics HTTP/1.1\r\nX: "}}) {
        SCOPED_TRACE(flood.what);
        std::vector<std::unique_ptr<Client>> slow;
        // Four times the connection limit, so most of the flood is past it.
        for (unsigned i = 0; i < 4 * MetricsServer::kConnectionLimit; ++i) {
            slow.push_back(std::make_unique<Client>(server_.Address().port));
            slow.back()->Send(flood.sends);
        }
        for (int scrape = 0; scrape < 5; ++scrape) {
            const Clock::time_point start = Clock::now();
            EXPECT_TRUE(Scrape().starts_with("HTTP/1.1 200"));
            // Each scrape must come back within 1 s while the flood holds its connections.
            EXPECT_LT(Clock::now() - start, 1s) << "scrape " << scrape;
            // More of the flood between scrapes.
            for (int i = 0; i < 16; ++i) {
                slow.push_back(std::make_unique<Client>(server_.Address().port));
                slow.back()->Send(flood.sends);
            }
        }
        const Clock::time_point start = Clock::now();
        for (const auto& client : slow) {
            std::string answer;
            // The same shared deadline as above: every flood connection must be closed by
            // kConnectionDeadline plus kPrompt after start.
            const auto left = MetricsServer::kConnectionDeadline + kPrompt - (Clock::now() - start);
            EXPECT_TRUE(client->ReadToEnd(answer, std::max<Clock::duration>(left, 0s)));
        }
    }
}

TEST_F(MetricsServing, ScrapesSeeWholeSnapshotsWhileTheyChange)
{
    std::atomic<bool> done = false;
    // Publishes snapshots with rising counts as fast as it can while four threads scrape 50 times
    // each.
    std::jthread publisher([&] {
        for (std::uint64_t n = 1; !done; ++n) {
            board_.Publish(Snapshot(n));
        }
    });
    std::atomic<int> torn = 0;
    std::atomic<int> backwards = 0;
    std::vector<std::jthread> scrapers;
    for (int t = 0; t < 4; ++t) {
        scrapers.emplace_back([&] {
            std::uint64_t last = 0;
            for (int i = 0; i < 50; ++i) {
                const std::string answer = Scrape();
                const auto Count = [&](const std::string& outcome) {
                    const std::string key = "outcome=\"" + outcome + "\"} ";
                    const std::size_t at = answer.find(key);
                    // Reads the number after the outcome's label; stoull stops at the newline. A
                    // missing label gives all ones, which is then counted as torn.
                    return at == std::string::npos ? ~0ULL : std::stoull(answer.substr(at + key.size()));
                };
                const std::uint64_t good = Count("good");
                // Torn when good and marked differ, since every published snapshot has them equal,
                // or when good is missing.
                torn += good != Count("marked") || good == ~0ULL ? 1 : 0;
                // Snapshots are published in rising order, so a scrape must never show fewer good
                // gates than the same thread's previous scrape.
                backwards += good < last ? 1 : 0;
                last = good;
            }
        });
    }
    // The scrapers are joined before done is set, so the publisher keeps changing snapshots
    // through every scrape. The publisher joins at the end of the scope, after done.
    scrapers.clear();
    done = true;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
}

TEST(MetricsServerBinding, ItsFailuresAreNamed)
{
    const MetricsBoard board{MetricsSnapshot{}};
    // Port 0 asks the system for a free port, and Address reports the port actually given.
    const MetricsServer first(board, ListenAddress{"127.0.0.1", 0});
    EXPECT_NE(first.Address().port, 0) << "port 0 names the port the system gave";
    EXPECT_EQ(first.Address().host, "127.0.0.1");
    const std::pair<ListenAddress, const char*> failures[] = {
        {ListenAddress{"127.0.0.1", first.Address().port}, "Address already in use"},
        {ListenAddress{"256.1.1.1", 9464}, "256.1.1.1:9464: "},
        {ListenAddress{"192.0.2.1", 9464}, "Cannot assign requested address"},
    };
    for (const auto& [address, named] : failures) {
        // Construction must throw ListenError whose message holds the expected text. A server that
        // is built instead records a failure.
        try {
            const MetricsServer server(board, address);
            ADD_FAILURE() << address.Text() << " was bound";
        } catch (const MetricsServer::ListenError& error) {
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tests
