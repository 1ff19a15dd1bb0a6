// SPDX-License-Identifier: GPL-3.0-or-later
// plostera-log's command line, argument by argument, and its texts in the
// user's language: the table runs under the suite's C locale, in Czech.
#include "logger/LogOptions.h"
#include "logger/Logger.h"
#include "readings/ReadingCsv.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

using logger::LogOptions;
using readings::ComPort;
using Request = LogOptions::Request;

// The logger keeps the window's cadence without depending on the window.

struct OptionsRow {
    // The arguments after the program name; the test puts the name in front.
    std::vector<const char*> arguments;
    Request request;
    std::optional<ComPort> port;
    // Compared as an optional, so a row with none expects Read to have set no count.
    std::optional<std::uint64_t> count;
    bool quiet;
    const char* named; ///< what the problem must name, for a misuse
};

class LogCommandLine : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(LogCommandLine, ReadsWhatItIsAsked)
{
    const OptionsRow& row = GetParam();
    std::vector<const char*> argv{"plostera-log"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    // Read gets argc and argv as main would, program name first.
    const LogOptions options = LogOptions::Read(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.request, row.request) << options.problem;
    // For a misuse only the problem text is checked, and the case returns; port, count and quiet
    // are not compared.
    if (row.request == Request::Misuse) {
        EXPECT_NE(options.problem.find(row.named), std::string::npos) << options.problem;
        return;
    }
    EXPECT_EQ(options.port, row.port);
    EXPECT_EQ(options.count, row.count);
    EXPECT_EQ(options.quiet, row.quiet);
}

// A later --port or --count replaces the earlier. The largest uint64 is accepted, and one more is
// refused. --help wins over --version and keeps a count read before it. Port names take any letter
// case, but not a leading zero, a trailing space or COM3. A count of 0, a leading '+' or a
// trailing space is refused, as are a value given to --quiet, "-q" even after --help, and a bare
// "COM1" with no option.
INSTANTIATE_TEST_SUITE_P(
    Table, LogCommandLine,
    ::testing::Values(
        OptionsRow{{}, Request::Log, std::nullopt, std::nullopt, false, ""},
        OptionsRow{{"--port", "COM1"}, Request::Log, ComPort::COM1, std::nullopt, false, ""},
        OptionsRow{{"--port=com2", "--quiet"}, Request::Log, ComPort::COM2, std::nullopt, true, ""},
        OptionsRow{{"--count", "3", "--count=18446744073709551615"},
                   Request::Log,
                   std::nullopt,
                   18446744073709551615ULL,
                   false,
                   ""},
        OptionsRow{
            {"--port", "COM1", "--port", "COM2"}, Request::Log, ComPort::COM2, std::nullopt, false, ""},
        OptionsRow{{"--count", "2", "--help"}, Request::ShowHelp, std::nullopt, 2U, false, ""},
        OptionsRow{{"--version"}, Request::ShowVersion, std::nullopt, std::nullopt, false, ""},
        OptionsRow{{"--help", "--version"}, Request::ShowHelp, std::nullopt, std::nullopt, false, ""},
        // One rule for the port's name: any letter case.
        OptionsRow{{"--port", "Com1"}, Request::Log, ComPort::COM1, std::nullopt, false, ""},
        OptionsRow{{"--port=cOm2"}, Request::Log, ComPort::COM2, std::nullopt, false, ""},
        OptionsRow{{"--port", "COM01"}, Request::Misuse, std::nullopt, std::nullopt, false, "COM01"},
        OptionsRow{{"--port", "COM1 "}, Request::Misuse, std::nullopt, std::nullopt, false, "COM1 "},
        OptionsRow{{"--port", "COM3"}, Request::Misuse, std::nullopt, std::nullopt, false, "COM3"},
        OptionsRow{{"--port"}, Request::Misuse, std::nullopt, std::nullopt, false, "--port"},
        OptionsRow{{"--count", "0"}, Request::Misuse, std::nullopt, std::nullopt, false, "„0“"},
        OptionsRow{{"--count", "+5"}, Request::Misuse, std::nullopt, std::nullopt, false, "„+5“"},
        OptionsRow{{"--count=18446744073709551616"},
                   Request::Misuse,
                   std::nullopt,
                   std::nullopt,
                   false,
                   "18446744073709551616"},
        OptionsRow{{"--count", "5 "}, Request::Misuse, std::nullopt, std::nullopt, false, "„5 “"},
        OptionsRow{{"--quiet=yes"}, Request::Misuse, std::nullopt, std::nullopt, false, "--quiet=yes"},
        OptionsRow{{"--help", "-q"}, Request::Misuse, std::nullopt, std::nullopt, false, "„-q“"},
        OptionsRow{{"COM1"}, Request::Misuse, std::nullopt, std::nullopt, false, "„COM1“"}));

TEST(LogLanguage, HelpAndMisuseInTheUsersLanguage)
{
    struct Case {
        const char* locale;
        const char* usage;
        const char* problem;
    };
    // Each locale must give both the usage and a misuse's problem in its language. en_GB, with no
    // encoding part, still gives English, while "C" gives Czech.
    for (const Case& c :
         {Case{"en_US.UTF-8", "Usage: plostera-log [--port COM1|COM2]", "unknown argument '-q'"},
          Case{"en_GB", "Usage: plostera-log ", "unknown argument"},
          Case{"cs_CZ.UTF-8", "Použití: plostera-log [--port COM1|COM2]", "neznámý argument „-q“"},
          Case{"C", "Použití: plostera-log ", "neznámý argument"}}) {
        SCOPED_TRACE(c.locale);
        UserLocale locale(c.locale);
        EXPECT_TRUE(LogOptions::Usage().starts_with(c.usage)) << LogOptions::Usage();
        // "-q" is no known argument, so Read reports it. Read runs again in the failure message so
        // the problem's full text is shown.
        const char* argv[] = {"plostera-log", "-q"};
        EXPECT_TRUE(LogOptions::Read(2, argv).problem.starts_with(c.problem))
            << LogOptions::Read(2, argv).problem;
    }
}

TEST(LogRecordOption, NamesAnotherFileOrNoneAndTakesNoEmptyValue)
{
    struct Case {
        std::vector<const char*> arguments;
        std::optional<std::string> record;
        bool misuse;
    };
    // --record keeps whatever path or "off" it is given, and a later one replaces the earlier. An
    // empty or missing value is a misuse and leaves record empty.
    for (const Case& c :
         {Case{{}, std::nullopt, false}, Case{{"--record", "/tmp/bench.sqlite"}, "/tmp/bench.sqlite", false},
          Case{{"--record=off"}, "off", false},
          Case{{"--record", "a.sqlite", "--record", "b.sqlite"}, "b.sqlite", false},
          Case{{"--record="}, std::nullopt, true}, Case{{"--record"}, std::nullopt, true}}) {
        std::vector<const char*> argv{"plostera-log"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Names the first argument, or "(none)" when argv holds only the program name.
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        const LogOptions options = LogOptions::Read(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(options.request == Request::Misuse, c.misuse) << options.problem;
        EXPECT_EQ(options.record, c.record);
        if (c.misuse) {
            EXPECT_NE(options.problem.find("--record"), std::string::npos) << options.problem;
        }
    }
}

TEST(LogCheckPortOption, NamesThePortAndGoesAloneButForQuiet)
{
    struct Case {
        std::vector<const char*> arguments;
        Request request;
        std::optional<ComPort> port;
        const char* named; ///< what the problem must name, for a misuse
    };
    // --check-port takes a COM port and may be joined only by --quiet. With --count, --port or
    // --record it is a misuse that names --check-port. --help still wins and keeps the port read.
    for (const Case& c : {
             Case{{"--check-port", "COM1"}, Request::CheckPort, ComPort::COM1, ""},
             Case{{"--check-port=com2", "--quiet"}, Request::CheckPort, ComPort::COM2, ""},
             Case{{"--check-port", "COM3"}, Request::Misuse, std::nullopt, "COM3"},
             Case{{"--check-port"}, Request::Misuse, std::nullopt, "--check-port"},
             Case{{"--check-port", "COM1", "--count", "3"}, Request::Misuse, std::nullopt, "--check-port"},
             Case{{"--port", "COM2", "--check-port", "COM1"}, Request::Misuse, std::nullopt, "--check-port"},
             Case{{"--check-port", "COM1", "--record", "off"}, Request::Misuse, std::nullopt, "--check-port"},
             Case{{"--check-port", "COM1", "--help"}, Request::ShowHelp, ComPort::COM1, ""},
         }) {
        std::vector<const char*> argv{"plostera-log"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // argv[1] always exists here, since every case has at least one argument.
        SCOPED_TRACE(argv.size() > 2 ? std::string(argv[1]) + " " + argv[2] : argv[1]);
        const LogOptions options = LogOptions::Read(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(options.request, c.request) << options.problem;
        if (c.request == Request::Misuse) {
            EXPECT_NE(options.problem.find(c.named), std::string::npos) << options.problem;
        } else {
            // checkPort is compared only when Read accepted the line, including the --help case.
            EXPECT_EQ(options.checkPort, c.port);
        }
    }
    EXPECT_NE(LogOptions::Usage().find("--check-port"), std::string::npos);
}

// The help names the header the CSV writer writes, in either language, as
// the sentence that introduces it.
TEST(LogOptions, HelpNamesTheCsvWritersHeader)
{
    // Taken from the CSV writer itself, so the help follows any change to that header.
    const std::string header(readings::ReadingCsv::kHeader);
    for (const auto& [locale, introduced] :
         {std::pair{"cs_CZ.UTF-8", "hlavičkou "}, std::pair{"en_GB.UTF-8", "under the header\n"}}) {
        const UserLocale language(locale);
        const std::string usage = LogOptions::Usage();
        // Expects the language's lead-in, the header, a period and newline, then the start of the
        // next help line, so the header must appear whole as its own sentence.
        EXPECT_NE(usage.find(introduced + header + ".\nplostera-log-demo"), std::string::npos) << usage;
        // In either language the usage may hold no '{' anywhere, the CSV header included.
        EXPECT_EQ(usage.find('{'), std::string::npos) << usage;
    }
}

} // namespace
} // namespace tests
