// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger/ListenAddress.h"
#include "readings/ComPort.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

inline constexpr int kExitMisuse = 2;

/// What plostera-log's command line asks for. Read without touching the Port
/// library, so that --help, --version and a mistyped argument need none.
struct LogOptions {
    enum class Request {
        Log,         ///< measure and write the readings
        ShowHelp,    ///< --help: usage on standard output, exit 0
        ShowVersion, ///< --version: the version, exit 0
        Misuse,      ///< a wrong argument: `problem` names it, exit 2
        CheckPort,   ///< --check-port COMn: the loopback check of that port (PortCheck)
    };

    Request request = Request::Log;
    /// --port COMn; without it the window's start-up choice, COM2 else COM1.
    std::optional<readings::ComPort> port;
    /// --count N; without it the logger runs until it is ended.
    std::optional<std::uint64_t> count;
    /// --record FILE: the record of readings in FILE instead of the user's
    /// data folder; --record off: no record.
    std::optional<std::string> record;
    static constexpr std::string_view kRecordOff = "off";
    /// --quiet: nothing on standard error but errors.
    bool quiet = false;
    /// --listen [HOST:]PORT or HOST: the metrics over HTTP there.
    std::optional<ListenAddress> listen;
    /// --textfile PATH: the metrics, that file rewritten whole after each gate.
    std::optional<std::string> textfile;
    /// --check-port COMn: the port the loopback check proves.
    std::optional<readings::ComPort> checkPort;
    /// What is wrong, in the user's language.
    std::string problem;

    /// Options and their values as separate arguments or joined by '='
    /// (--port=COM1); a later --port or --count wins.
    static LogOptions Read(int argc, const char* const argv[]);
    /// The usage, in the user's language.
    static std::string Usage();
};

} // namespace logger
