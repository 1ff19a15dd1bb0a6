// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/Logger.h"

#include "language/UserLanguage.h"
#include "logger/GateSchedule.h"
#include "logger/MetricsText.h"
#include "process/SigpipePolicy.h"
#include "record/RecordLocation.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <utility>

namespace logger {
namespace {

std::string Line(std::string_view text)
{
    return "plostera-log: " + std::string(text) + "\n";
}

/// A value with `decimals` decimals, its separator the one the user's language
/// writes; printf's C locale gives the point whatever the system's formats.
std::string Decimal(double value, int decimals)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string decimal = text;
    if (language::UserLanguage() == language::Language::Czech) {
        std::replace(decimal.begin(), decimal.end(), '.', ',');
    }
    return decimal;
}

/// Before the first gate: nothing measured, nothing counted.
MetricsSnapshot FirstMetrics(const LogOptions& options)
{
    MetricsSnapshot first;
    first.version = PLOSTERA_VERSION;
    first.port = options.port.value_or(readings::ComPort::COM2);
    return first;
}

} // namespace

Logger::Logger(binding::PortLibrary& port, LogOptions options, std::FILE* out, std::FILE* err)
    : port_(port), options_(std::move(options)), out_(out), err_(err),
      pump_([this](int signal) { EndBy(signal); }),
      // The logger never runs OpenAtStartup, whose choice of COM1 the last
      // service would mark in a window.
      keeper_(
          port, [this](std::string_view text, std::string_view reasons) { NoteOpenFailure(text, reasons); },
          [] {}),
      gate_(port), metrics_(FirstMetrics(options_)), board_(metrics_)
{
    // A reader that goes away shows as EPIPE from the write, so that the port
    // is released before the logger ends as SIGPIPE would have ended it.
    process::SigpipePolicy::IgnoreAlsoInChildren();
    // The library's clock is checked against the program's at every gate.
    gate_.WatchClock(meter::GateWatch::Steady());
}

int Logger::Run()
{
    if (const int status = StartMetrics(); status != EXIT_SUCCESS) {
        return status;
    }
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
        const std::string port(readings::NameOf(chosen_));
        Say(language::InUserLanguage("měří na " + port + ", údaj každých 1,5 s",
                                     "measuring on " + port + ", a reading every 1.5 s"));
    }
    metrics_.port = chosen_;
    PublishMetrics();
    if (!Write(csv_.Header())) {
        return EndAfterWriteFailure(errno);
    }
    StartRecord();
    GateSchedule schedule(SteadyClock::now() + kCadence, kCadence);
    for (std::uint64_t n = 0; !options_.count || n < *options_.count; ++n) {
        WaitUntil(schedule.Due());
        schedule.StartedAt(SteadyClock::now());
        metrics_.lateGates = schedule.NotOnTime();
        if (!LogOneReading()) {
            return EndAfterWriteFailure(errno);
        }
        schedule.EndedAt(SteadyClock::now());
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
    for (const readings::ComPort which : meter::PortKeeper::kStartOrder) {
        chosen_ = which;
        if (TryPort(which)) {
            return true;
        }
    }
    // Its reason is the last port's, told already.
    openFailures_.push_back(Line(meter::PortKeeper::NoPortMessage()));
    return false;
}

bool Logger::TryPort(readings::ComPort which)
{
    // A port whose driver cannot see CTS would give no reading: the logger
    // goes on to the next port as if it had not opened.
    return keeper_.SelectPort(which) == meter::PortKeeper::Selection::Opened;
}

void Logger::NoteOpenFailure(std::string_view message, std::string_view reasons)
{
    // Called by SelectPort for a port that failed (busy or blind): the
    // library's reason, where it gives one, goes beneath, as in the window.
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

bool Logger::LogOneReading()
{
    readings::Reading reading = gate_.Measure(pump_);
    // Timed by the wall clock once its gate has ended, as the window's are.
    const readings::RecordedReading entry{std::chrono::system_clock::now(), chosen_, std::move(reading)};
    statistics_.Add(entry.reading);
    metrics_ = metrics_.After(entry);
    PublishMetrics();
    if (record_) {
        record_->Add(entry);
    }
    return Write(csv_.Line(entry));
}

int Logger::StartMetrics()
{
    // Before the port: an address or a file that cannot serve ends the
    // logger before it touches the port.
    if (options_.listen) {
        // Without --port, the port the logger tries first.
        const ListenAddress address =
            options_.listen->ForCom(options_.port.value_or(meter::PortKeeper::kStartOrder.front()));
        try {
            server_ = std::make_unique<MetricsServer>(board_, address);
        } catch (const MetricsServer::ListenError& error) {
            Say(std::string("--listen ") + error.what());
            return kExitListenFailed;
        }
        if (!options_.quiet) {
            const std::string url = "http://" + server_->Address().Text() + "/metrics";
            Say(language::InUserLanguage("metriky na " + url, "metrics at " + url));
        }
    }
    if (options_.textfile) {
        textfile_.emplace(*options_.textfile);
        if (!WriteTextfile()) {
            Say("--textfile " + textfileProblem_);
            return kExitMetricsFailed;
        }
    }
    return EXIT_SUCCESS;
}

void Logger::PublishMetrics()
{
    if (server_) {
        board_.Publish(metrics_);
    }
    if (textfile_ && !WriteTextfile()) {
        // Said once: the logger goes on measuring and serving, and tries
        // again after the next gate.
        Say(textfileProblem_);
    }
}

/// False when the file could not be written and that failure is new (not
/// the one told after the previous gate).
bool Logger::WriteTextfile()
{
    if (!textfile_) {
        return true;
    }
    // node_exporter parses Prometheus's text format only, without timestamps.
    const std::string problem =
        textfile_->Write(MetricsText::Render(metrics_, MetricsText::Format::Textfile));
    const bool told = problem == textfileProblem_;
    textfileProblem_ = problem;
    return problem.empty() || told;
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
        SignalPump::EndProcessBy(SIGPIPE);
    }
    Say(language::InUserLanguage("standardní výstup: ", "standard output: ") + std::strerror(error));
    return kExitWriteFailed;
}

void Logger::EndBy(int signal)
{
    Release();
    if (!options_.quiet) {
        Say(Summary());
    }
    std::fflush(nullptr);
    SignalPump::EndProcessBy(signal);
}

void Logger::Release()
{
    if (std::exchange(released_, true)) {
        return;
    }
    keeper_.Release();
    // What the disk has not taken yet, given its moment; every reading the
    // run did not keep is told, and one still being written is not called lost.
    if (record_) {
        if (const std::string end = record_->Finish(record::RecordWriter::kEndWait); !end.empty()) {
            Say(end);
        }
    }
    // Its thread ends here, also before an end by a signal, and leaves the
    // record whole in its database file, the write-ahead log emptied.
    record_.reset();
}

void Logger::StartRecord()
{
    if (options_.record == LogOptions::kRecordOff) {
        return;
    }
    const auto file = options_.record ? std::optional<std::filesystem::path>(*options_.record)
                                      : record::RecordLocation::DefaultFile();
    if (!file) {
        Say(language::InUserLanguage("záznam měření: není domovská složka, údaje se neukládají",
                                     "record of readings: no home folder, readings are not being kept"));
        return;
    }
    // Told from the writer's thread; a line on standard error is written whole.
    record_ = std::make_unique<record::RecordWriter>(*file, "plostera-log",
                                                     [this](const std::string& problem) { Say(problem); });
}

void Logger::Say(std::string_view text)
{
    std::fputs(Line(text).c_str(), err_);
}

std::string Logger::Summary() const
{
    const readings::RunningSummary& good = statistics_.Good();
    const std::string count = std::to_string(statistics_.Count());
    const std::string goodCount = std::to_string(good.Count());
    std::string summary = language::InUserLanguage(
        "údaje: " + count + ", platné: " + goodCount,
        count + (statistics_.Count() == 1 ? " reading: " : " readings: ") + goodCount + " good");
    if (good.Count() > 0) {
        // Whole counts whole; precise values with the decimals they have.
        const std::string least = Decimal(good.Minimum(), good.Decimals());
        const std::string most = Decimal(good.Maximum(), good.Decimals());
        const std::string mean = Decimal(good.Mean(), std::max(1, good.Decimals()));
        const std::string deviation = Decimal(good.StandardDeviation(), std::max(1, good.Decimals()));
        summary += language::InUserLanguage(" (" + least + " až " + most + " Hz, průměr " + mean +
                                                " Hz, směrodatná odchylka " + deviation + " Hz)",
                                            " (" + least + " to " + most + " Hz, mean " + mean +
                                                " Hz, standard deviation " + deviation + " Hz)");
    }
    const std::string marked = std::to_string(statistics_.Marked().Count());
    const std::string noPort = std::to_string(statistics_.NoPortCount());
    summary += language::InUserLanguage(", označené: " + marked + ", bez portu: " + noPort,
                                        ", " + marked + " marked, " + noPort + " without a port");
    if (statistics_.BlindCount() > 0) {
        const std::string blind = std::to_string(statistics_.BlindCount());
        summary += language::InUserLanguage(", na portu, který nevidí CTS: " + blind,
                                            ", " + blind + " on a port blind to CTS");
    }
    return summary;
}

} // namespace logger
