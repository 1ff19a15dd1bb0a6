// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/Logger.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <utility>

namespace logger {
namespace {

/// Ends the process by `signal` as if it had not been caught, so that
/// whoever sent it (or the reader that went away) sees how it ended.
[[noreturn]] void DieBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal); // not reached: the default action ends the process
}

std::string Line(std::string_view text)
{
    return "plostera-log: " + std::string(text) + "\n";
}

} // namespace

Logger::Logger(port::PortLibrary& port, LogOptions options, std::FILE* out, std::FILE* err)
    : port_(port), options_(std::move(options)), out_(out), err_(err),
      pump_([this](int signal) { EndBy(signal); }),
      // The logger never runs OpenAtStartup, whose choice of COM1 the last
      // service would mark in a window.
      keeper_(
          port, [this](std::string_view text, std::string_view reasons) { NoteOpenFailure(text, reasons); },
          [] {}),
      gate_(port)
{
    // A reader that goes away shows as EPIPE from the write, so that the port
    // is released before the logger ends as SIGPIPE would have ended it.
    std::signal(SIGPIPE, SIG_IGN);
}

int Logger::Run()
{
    if (!OpenPort()) {
        // A start on COM1 after COM2 failed says nothing of COM2, as the
        // window does; only when no port opens are all reasons told.
        for (const std::string& failure : openFailures_) {
            std::fputs(failure.c_str(), err_);
        }
        Release();
        return kExitPortFailed;
    }
    if (!options_.quiet) {
        Say("measuring on " + std::string(meter::ReadingCsv::PortName(chosen_)) + ", a reading every 1.5 s");
    }
    if (!Write(csv_.Header())) {
        return EndAfterWriteFailure(errno);
    }
    SteadyClock::time_point next = SteadyClock::now() + kCadence;
    for (std::uint64_t n = 0; !options_.count || n < *options_.count; ++n) {
        WaitUntil(next);
        if (!LogOneReading()) {
            return EndAfterWriteFailure(errno);
        }
        next = NextGate(next, SteadyClock::now());
    }
    Release();
    if (!options_.quiet) {
        Say(Summary());
    }
    return EXIT_SUCCESS;
}

bool Logger::OpenPort()
{
    if (options_.port) {
        chosen_ = *options_.port;
        return TryPort(chosen_);
    }
    // As the window starts: COM2, else COM1.
    if (TryPort(meter::ComPort::COM2)) {
        return true;
    }
    chosen_ = meter::ComPort::COM1;
    if (TryPort(meter::ComPort::COM1)) {
        return true;
    }
    // Its reason is COM1's, told already.
    openFailures_.push_back(Line(meter::PortKeeper::kNoPort));
    return false;
}

bool Logger::TryPort(meter::ComPort which)
{
    const std::size_t before = openFailures_.size();
    keeper_.SelectPort(which);
    return openFailures_.size() == before;
}

void Logger::NoteOpenFailure(std::string_view message, std::string_view reasons)
{
    // Called by SelectPort for the OPENCOM that failed: the library's reason,
    // where it gives one, goes beneath, as in the window.
    std::string failure = Line(message);
    if (!reasons.empty()) {
        failure += std::string(reasons) + "\n";
    }
    openFailures_.push_back(std::move(failure));
}

void Logger::WaitUntil(SteadyClock::time_point when)
{
    for (SteadyClock::time_point now = SteadyClock::now(); now < when; now = SteadyClock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now);
        pump_.Wait(static_cast<std::int32_t>(left.count()));
    }
}

Logger::SteadyClock::time_point Logger::NextGate(SteadyClock::time_point previous,
                                                 SteadyClock::time_point now)
{
    // As a timer does: ticks that fell due while the logger was held up
    // (stopped, or a gate overran) are not made up for.
    SteadyClock::time_point next = previous + kCadence;
    if (next < now) {
        next += ((now - next) / kCadence + 1) * kCadence;
    }
    return next;
}

bool Logger::LogOneReading()
{
    gate_.Measure(pump_);
    const meter::RecordedReading entry{std::chrono::system_clock::now(), chosen_, gate_.LastReading()};
    statistics_.Add(entry.reading);
    return Write(csv_.Line(entry));
}

bool Logger::Write(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), out_) == text.size() && std::fflush(out_) == 0) {
        return true;
    }
    const int error = errno;
    // A signal that came while the write was held up ends the logger here.
    pump_();
    errno = error;
    return false;
}

int Logger::EndAfterWriteFailure(int error)
{
    Release();
    if (error == EPIPE) {
        DieBy(SIGPIPE);
    }
    Say(std::string("standard output: ") + std::strerror(error));
    return kExitWriteFailed;
}

void Logger::EndBy(int signal)
{
    Release();
    if (!options_.quiet) {
        Say(Summary());
    }
    std::fflush(nullptr);
    DieBy(signal);
}

void Logger::Release()
{
    if (std::exchange(released_, true)) {
        return;
    }
    keeper_.Release();
}

void Logger::Say(std::string_view text)
{
    std::fputs(Line(text).c_str(), err_);
}

std::string Logger::Summary() const
{
    const meter::RunningSummary& good = statistics_.Good();
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %s: %" PRIu64 " good", statistics_.Count(),
                  statistics_.Count() == 1 ? "reading" : "readings", good.Count());
    std::string summary = numbers;
    if (good.Count() > 0) {
        // The C locale throughout: a decimal point, whatever the user's locale.
        std::snprintf(numbers, sizeof numbers,
                      " (%" PRId32 " to %" PRId32 " Hz, mean %.1f Hz, standard deviation %.1f Hz)",
                      good.Minimum(), good.Maximum(), good.Mean(), good.StandardDeviation());
        summary += numbers;
    }
    std::snprintf(numbers, sizeof numbers, ", %" PRIu64 " marked, %" PRIu64 " without a port",
                  statistics_.Marked().Count(), statistics_.NoPortCount());
    return summary + numbers;
}

} // namespace logger
