// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/LogOptions.h"

#include "meter/OutsideText.h"

#include "language/UserLanguage.h"
#include "readings/ReadingCsv.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace logger {
namespace {

/// An argument as a message quotes it: bounded, its control characters escaped.
std::string Shown(std::string_view argument)
{
    // Every argument or value quoted in a message passes through here, so a long or control-laden
    // argument cannot flood or garble standard error.
    return meter::OutsideText::Of(argument);
}

/// A port's name in any letter case, as ports.conf and the Port library read it.
std::optional<readings::ComPort> PortNamed(std::string_view text)
{
    // ranges::equal also compares lengths, so "com1" and "Com1" match but "COM10" and "COM" do
    // not.
    const auto sameLetters = [](std::string_view a, std::string_view b) {
        return std::ranges::equal(a, b, [](char x, char y) {
            // The cast to unsigned char keeps toupper from receiving a negative char, which the C
            // library does not accept.
            return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
        });
    };
    if (sameLetters(text, "COM1")) {
        return readings::ComPort::COM1;
    }
    if (sameLetters(text, "COM2")) {
        return readings::ComPort::COM2;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> PositiveNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // "-5" and "+5" stop at the start and "5x" stops before the end, so all three are refused. A
    // value past the largest 64-bit number gives result_out_of_range. Zero is refused separately,
    // so "--count 0" is a misuse rather than a run of no readings.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value == 0) {
        return std::nullopt;
    }
    return value;
}

// Read returns this at the first wrong argument, so later arguments are never looked at and only
// one problem is ever told.
LogOptions Misused(std::string problem)
{
    LogOptions misuse;
    misuse.request = LogOptions::Request::Misuse;
    misuse.problem = std::move(problem);
    return misuse;
}

/// Splits "--name=value" into its name and value.
std::pair<std::string_view, std::optional<std::string_view>> NameAndJoinedValue(std::string_view argument)
{
    // Only "--" arguments are split, at the first '='. "--record=a=b" gives the value "a=b", and
    // "--port=" gives an empty value that is present. "-p=x" stays whole as its own name and is
    // later refused as unknown.
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos) {
        return {argument, std::nullopt};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

/// The loopback check measures nothing and writes no readings: only --quiet goes with it.
LogOptions CheckAlone(LogOptions options)
{
    // Only presence is checked, so "--record off" counts against --check-port as much as a file
    // does.
    if (options.port || options.count || options.record || options.listen || options.textfile) {
        return Misused(language::InUserLanguage("--check-port nejde spojit s jinými přepínači než --quiet",
                                                "--check-port goes with no option but --quiet"));
    }
    options.request = LogOptions::Request::CheckPort;
    return options;
}

/// The help's `{header}` replaced by the header the CSV writer writes: the
/// help names it without a copy of its own.
std::string WithCsvHeader(std::string text)
{
    constexpr std::string_view kMark = "{header}";
    const std::size_t at = text.find(kMark);
    // Only the first mark is replaced. Each language's usage holds one mark, and a text without it
    // comes back unchanged.
    return at == std::string::npos ? text : text.replace(at, kMark.size(), readings::ReadingCsv::kHeader);
}

} // namespace

LogOptions LogOptions::Read(int argc, const char* const argv[])
{
    LogOptions options;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const auto [name, joined] = NameAndJoinedValue(argv[i]);
        // A name that takes a value consumes it either joined after '=' or as the next argument.
        const bool takesValue = name == "--port" || name == "--count" || name == "--record" ||
                                name == "--listen" || name == "--textfile" || name == "--check-port";
        // A joined value on a flag, as in "--quiet=yes", is refused rather than ignored.
        if (!takesValue && joined) {
            return Misused(language::InUserLanguage("„" + Shown(argv[i]) + "“ nepřijímá hodnotu",
                                                    "'" + Shown(argv[i]) + "' takes no value"));
        }
        std::string_view value;
        if (takesValue) {
            // A value is missing only when the name is the last argument. Otherwise the next
            // argument is taken whatever it looks like, so "--record --quiet" records to a file
            // named "--quiet".
            if (!joined && i + 1 == argc) {
                return Misused(language::InUserLanguage("přepínači " + std::string(name) + " chybí hodnota",
                                                        std::string(name) + " needs a value"));
            }
            // The views point into argv and stay valid through Read. Values that are kept are
            // copied into strings before Read returns.
            value = joined ? *joined : std::string_view(argv[++i]);
        }
        if (name == "--port") {
            // Each occurrence assigns anew, so a later --port replaces an earlier one. The same
            // holds for every option taking a value.
            options.port = PortNamed(value);
            if (!options.port) {
                return Misused(
                    language::InUserLanguage("--port přijímá COM1 nebo COM2, ne „" + Shown(value) + "“",
                                             "--port takes COM1 or COM2, not '" + Shown(value) + "'"));
            }
        } else if (name == "--count") {
            options.count = PositiveNumber(value);
            if (!options.count) {
                return Misused(language::InUserLanguage(
                    "--count přijímá počet údajů větší než 0, ne „" + Shown(value) + "“",
                    "--count takes a number of readings above 0, not '" + Shown(value) + "'"));
            }
        } else if (name == "--listen") {
            options.listen = ListenAddress::Parse(value);
            if (!options.listen) {
                return Misused(
                    language::InUserLanguage("--listen přijímá [ADRESA:]PORT, ne „" + Shown(value) + "“",
                                             "--listen takes [ADDRESS:]PORT, not '" + Shown(value) + "'"));
            }
        } else if (name == "--textfile") {
            // An explicit empty value, from "--textfile=" or an empty next argument, is refused
            // here, since an empty path names no file.
            if (value.empty()) {
                return Misused(language::InUserLanguage("--textfile přijímá cestu k souboru, ne prázdný text",
                                                        "--textfile takes a file's path, not an empty text"));
            }
            options.textfile = std::string(value);
        } else if (name == "--record") {
            if (value.empty()) {
                return Misused(language::InUserLanguage("--record přijímá soubor nebo off",
                                                        "--record takes a file or off"));
            }
            // Any non-empty text is kept. "off" is told apart from a file name only later, by
            // comparison with kRecordOff.
            options.record = std::string(value);
        } else if (name == "--check-port") {
            options.checkPort = PortNamed(value);
            if (!options.checkPort) {
                return Misused(
                    language::InUserLanguage("--check-port přijímá COM1 nebo COM2, ne „" + Shown(value) + "“",
                                             "--check-port takes COM1 or COM2, not '" + Shown(value) + "'"));
            }
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--help") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else {
            // Single-dash and positional arguments also land here.
            return Misused(language::InUserLanguage("neznámý argument „" + Shown(argv[i]) + "“",
                                                    "unknown argument '" + Shown(argv[i]) + "'"));
        }
    }
    // Help wins over version, and both win over --check-port. This only applies if every argument
    // was well formed, since "--help --bogus" has already returned a misuse.
    if (help || version) {
        options.request = help ? Request::ShowHelp : Request::ShowVersion;
    } else if (options.checkPort) {
        // --check-port with anything but --quiet becomes a misuse here, after all arguments have
        // been read.
        return CheckAlone(std::move(options));
    }
    return options;
}

std::string LogOptions::Usage()
{
    // The CSV header is substituted after the language is chosen, so both texts name the writer's
    // actual header.
    return WithCsvHeader(language::InUserLanguage(
        "Použití: plostera-log [--port COM1|COM2] [--count N] [--record SOUBOR|off] [--quiet]\n"
        "                      [--listen [ADRESA:]PORT] [--textfile SOUBOR]\n"
        "         plostera-log --check-port COM1|COM2 [--quiet]\n"
        "         plostera-log --help | --version\n"
        "Měří kmitočet signálu na vstupu CTS sériového portu jako plostera, údaj\n"
        "každých 1,5 s, a každý údaj píše na standardní výstup jako řádek CSV pod\n"
        "hlavičkou {header}.\n"
        "plostera-log-demo dělá totéž na simulovaném signálu.\n"
        "\n"
        "  --port COMn  měří na COM1 nebo COM2 (výchozí: COM2, jinak COM1)\n"
        "  --count N    skončí po N údajích (výchozí: běží, dokud není ukončen)\n"
        "  --record SOUBOR  údaje přidává do záznamu měření v SOUBORU (výchozí:\n"
        "               ~/.local/share/plostera/readings.sqlite); off: nikam\n"
        "  --quiet      na standardní chybový výstup píše jen chyby\n"
        "  --listen [ADRESA:]PORT\n"
        "               nabízí metriky pro Prometheus na http://ADRESA:PORT/metrics\n"
        "               (výchozí adresa: 127.0.0.1, jen tento počítač; ADRESA bez\n"
        "               portu: port 9721 pro COM1, 9722 pro COM2)\n"
        "  --textfile SOUBOR\n"
        "               po každém údaji přepíše SOUBOR metrikami celý (pro\n"
        "               textfile collector programu node_exporter)\n"
        "  --check-port COMn\n"
        "               s propojkou RTS–CTS prověří, do jakého kmitočtu port měří\n"
        "               přesně, a uloží to jako profil převodníku; poslední řádek\n"
        "               výstupu je prokázaný kmitočet v Hz\n"
        "  --help       vypíše tento text a skončí\n"
        "  --version    vypíše verzi a skončí\n"
        "\n"
        "Viz plostera-log(1).\n",
        "Usage: plostera-log [--port COM1|COM2] [--count N] [--record FILE|off] [--quiet]\n"
        "                    [--listen [ADDRESS:]PORT] [--textfile FILE]\n"
        "       plostera-log --check-port COM1|COM2 [--quiet]\n"
        "       plostera-log --help | --version\n"
        "Measures the frequency of the signal on a serial port's CTS input as plostera\n"
        "does, a reading every 1.5 s, and writes each reading to standard output as a\n"
        "CSV line under the header\n"
        "{header}.\n"
        "plostera-log-demo does the same on a simulated signal.\n"
        "\n"
        "  --port COMn  measure on COM1 or COM2 (default: COM2, else COM1)\n"
        "  --count N    end after N readings (default: run until ended)\n"
        "  --record FILE  add the readings to the record of readings in FILE (default:\n"
        "               ~/.local/share/plostera/readings.sqlite); off: nowhere\n"
        "  --quiet      write nothing to standard error but errors\n"
        "  --listen [ADDRESS:]PORT\n"
        "               serve metrics for Prometheus at http://ADDRESS:PORT/metrics\n"
        "               (default address: 127.0.0.1, this machine only; an ADDRESS\n"
        "               without a port: port 9721 for COM1, 9722 for COM2)\n"
        "  --textfile FILE\n"
        "               rewrite FILE whole with the metrics after each reading (for\n"
        "               node_exporter's textfile collector)\n"
        "  --check-port COMn\n"
        "               with RTS wired to CTS, prove up to what rate the port gives\n"
        "               exactly and keep it as the adapter's profile; the last line\n"
        "               of the output is the proven rate in Hz\n"
        "  --help       show this text and exit\n"
        "  --version    show the version and exit\n"
        "\n"
        "See plostera-log(1).\n"));
}

} // namespace logger
