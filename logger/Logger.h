// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "logger/LogOptions.h"
#include "logger/MetricsBoard.h"
#include "logger/MetricsServer.h"
#include "logger/SignalPump.h"
#include "logger/TextfileWriter.h"
#include "meter/FrequencyGate.h"
#include "meter/PortKeeper.h"
#include "readings/ReadingCsv.h"
#include "readings/ReadingStatistics.h"
#include "record/RecordWriter.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// The gate waits for signals where the port counts.
static_assert(meter::WaitingPump<SignalPump>);

/// plostera-log: the window's measurement without the window. The same gate
/// at the same cadence (the first gate 1.5 s after the port opened, one every
/// 1.5 s after that), each reading a CSV line on standard output, written
/// through at once. Every end releases the port exactly once: after the
/// readings asked for, on every signal whose default would end the process
/// (SignalPump; also in the middle of a gate, and the logger then ends by
/// that signal), when standard output fails, and when the port does not open.
class Logger {
public:
    /// A gate starts every 1.5 s, as in the window.
    static constexpr std::chrono::milliseconds kCadence{meter::FrequencyGate::kCadenceMs};

    static constexpr int kExitPortFailed = 1;
    static constexpr int kExitWriteFailed = 1;
    static constexpr int kExitMetricsFailed = 1;
    /// The --listen address cannot be served (in use, not this machine's):
    /// a cause that a restart does not remove, told apart so that a service
    /// manager stops instead of starting the logger again and again.
    static constexpr int kExitListenFailed = 3;

    Logger(binding::PortLibrary& port, LogOptions options, std::FILE* out, std::FILE* err);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Measures until the count is reached or a signal ends it; returns the
    /// exit status. A signal ends the process from inside.
    int Run();

private:
    using SteadyClock = std::chrono::steady_clock;

    bool OpenPort();
    bool TryPort(readings::ComPort which);
    void NoteOpenFailure(std::string_view message, std::string_view reasons);
    void WaitUntil(SteadyClock::time_point when);
    /// EXIT_SUCCESS, or the status the logger ends with.
    int StartMetrics();
    /// Hands the metrics to the server and the textfile.
    void PublishMetrics();
    bool WriteTextfile();
    bool LogOneReading();
    bool Write(const std::string& text);
    int EndAfterWriteFailure(int error);
    [[noreturn]] void EndBy(int signal);
    void Release();
    void Say(std::string_view text);
    std::string Summary() const;
    void StartRecord();

    binding::PortLibrary& port_;
    LogOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    SignalPump pump_;
    meter::PortKeeper keeper_;
    meter::FrequencyGate gate_;
    readings::ReadingCsv csv_{readings::ReadingCsv::LineEnd::Lf};
    readings::ReadingStatistics statistics_;
    /// The record of readings on disk; none with --record off.
    std::unique_ptr<record::RecordWriter> record_;
    readings::ComPort chosen_ = readings::ComPort::COM2;
    /// What the port's openings said, each with the library's reason.
    std::vector<std::string> openFailures_;
    bool released_ = false;
    /// The metrics as the logger's thread keeps them; the board hands a copy
    /// of each gate's to the server.
    MetricsSnapshot metrics_;
    MetricsBoard board_;
    std::unique_ptr<MetricsServer> server_;
    std::optional<TextfileWriter> textfile_;
    /// The textfile's latest failure, told once until it changes.
    std::string textfileProblem_;
};

} // namespace logger
