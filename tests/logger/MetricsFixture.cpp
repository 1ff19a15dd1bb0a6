// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a fixed series of gates through the logger's own metrics server,
// for a monitoring system to scrape what the simulated signal cannot give
// the logger: gates without a port, and readings timed to a given precision.
//
//   metrics_fixture STEP...   STEP: good:HZ | marked:HZ | no_port | timed:HZ:UNCERTAINTY
//
// Prints the metrics' URL and publishes the first step, the next one at each
// SIGUSR1; ends at SIGTERM or SIGINT.
#include "logger/MetricsServer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

readings::RecordedReading Step(std::string_view step)
{
    readings::RecordedReading entry;
    entry.time = std::chrono::system_clock::now();
    entry.port = readings::ComPort::COM2;
    if (step == "no_port") {
        entry.reading = {0, readings::ReadingMethod::NoPort, {true, "no port"}};
        return entry;
    }
    const std::size_t colon = step.find(':');
    if (step.substr(0, colon) == "timed") {
        const std::string rest(step.substr(colon + 1));
        const std::size_t second = rest.find(':');
        const double hz = std::stod(rest.substr(0, second));
        entry.reading = {static_cast<std::int32_t>(std::lround(hz)), readings::ReadingMethod::Counted, {}};
        entry.reading.precise = readings::PreciseFrequency{hz, std::stod(rest.substr(second + 1))};
        return entry;
    }
    const bool marked = step.substr(0, colon) == "marked";
    entry.reading = {std::stoi(std::string(step.substr(colon + 1))),
                     readings::ReadingMethod::Counted,
                     {marked, marked ? "marked" : ""}};
    return entry;
}

} // namespace

int main(int argc, char* argv[])
{
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);

    logger::MetricsSnapshot snapshot;
    snapshot.version = "1.00";
    logger::MetricsBoard board(snapshot);
    const logger::MetricsServer server(board, logger::ListenAddress{"127.0.0.1", 0});
    std::printf("http://%s/metrics\n", server.Address().Text().c_str());
    std::fflush(stdout);
    int signal = SIGUSR1;
    for (int i = 1; signal == SIGUSR1; sigwait(&ends, &signal)) {
        if (i < argc) {
            snapshot = snapshot.After(Step(argv[i++]));
            board.Publish(snapshot);
        }
    }
    return 0;
}
