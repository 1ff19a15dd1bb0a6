// SPDX-License-Identifier: GPL-3.0-or-later
// --listen and --textfile on plostera-log's command line: the address forms,
// the loopback default, and each wrong value named.
#include "logger/ListenAddress.h"
#include "logger/LogOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

using logger::ListenAddress;
using logger::LogOptions;

// One row: the argument text, then the host and port Parse must give and the form Text() must
// print. A row with no host marks a text Parse must refuse, and its port and shown values are then
// never read.
struct AddressRow {
    const char* text;
    std::optional<std::string> host; ///< none: refused
    std::uint16_t port;
    const char* shown;
};

class ListenAddressForms : public ::testing::TestWithParam<AddressRow> {};

TEST_P(ListenAddressForms, ReadOrRefused)
{
    const AddressRow& row = GetParam();
    const std::optional<ListenAddress> address = ListenAddress::Parse(row.text);
    // Parse must give a value exactly when the row names a host. The ASSERT ends the case on a
    // mismatch, so a wrong success never dereferences the row's empty host.
    ASSERT_EQ(address.has_value(), row.host.has_value()) << row.text;
    if (address) {
        EXPECT_EQ(address->host, *row.host) << row.text;
        EXPECT_EQ(address->port, row.port) << row.text;
        EXPECT_EQ(address->Text(), row.shown) << row.text;
    }
}

// Accepted: a bare port, a port after a lone colon, port 0, IPv4 and name hosts, and bracketed
// IPv6 hosts, which Text() prints in brackets again. Refused: a port past 65535, a sign, empty
// text, a missing or non-digit port, unbracketed IPv6 with a port, no colon after the bracket,
// empty brackets, and two colons outside brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenAddressForms,
    ::testing::Values(
        // Without a host: loopback, never every address.
        AddressRow{"9464", "127.0.0.1", 9464, "127.0.0.1:9464"},
        AddressRow{":9464", "127.0.0.1", 9464, "127.0.0.1:9464"},
        AddressRow{"0", "127.0.0.1", 0, "127.0.0.1:0"},
        AddressRow{"0.0.0.0:9464", "0.0.0.0", 9464, "0.0.0.0:9464"},
        AddressRow{"localhost:65535", "localhost", 65535, "localhost:65535"},
        AddressRow{"[::1]:9464", "::1", 9464, "[::1]:9464"}, AddressRow{"[::]:80", "::", 80, "[::]:80"},
        AddressRow{"65536", std::nullopt, 0, ""}, AddressRow{"-1", std::nullopt, 0, ""},
        AddressRow{"", std::nullopt, 0, ""}, AddressRow{"host:", std::nullopt, 0, ""},
        AddressRow{"host:94x", std::nullopt, 0, ""}, AddressRow{"::1:9464", std::nullopt, 0, ""},
        AddressRow{"[::1]9464", std::nullopt, 0, ""}, AddressRow{"[]:9464", std::nullopt, 0, ""},
        AddressRow{"[::1]:", std::nullopt, 0, ""}, AddressRow{"a:b:9464", std::nullopt, 0, ""}));

// One row: the text given to --listen, the COM port measured, and the address expected after
// ForCom. A null listens means Parse must refuse the text, so ForCom is never reached.
struct ComPortRow {
    const char* text;
    readings::ComPort com;
    const char* listens; ///< nothing: refused
};

class ListenAddressOfACom : public ::testing::TestWithParam<ComPortRow> {};

// An address without a port listens on the port of the COM port measured,
// so that a logger on each port (a service instance each) has its own; a
// port named is kept whatever the COM port.
TEST_P(ListenAddressOfACom, PortDerivedOnlyWhereNoneIsNamed)
{
    const ComPortRow& row = GetParam();
    const std::optional<ListenAddress> address = ListenAddress::Parse(row.text);
    ASSERT_EQ(address.has_value(), row.listens != nullptr) << row.text;
    if (address) {
        EXPECT_EQ(address->ForCom(row.com).Text(), row.listens) << row.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ListenAddressOfACom,
                         ::testing::Values(ComPortRow{"127.0.0.1", readings::ComPort::COM1, "127.0.0.1:9721"},
                                           ComPortRow{"127.0.0.1", readings::ComPort::COM2, "127.0.0.1:9722"},
                                           ComPortRow{"localhost", readings::ComPort::COM2, "localhost:9722"},
                                           ComPortRow{"[::1]", readings::ComPort::COM1, "[::1]:9721"},
                                           ComPortRow{"9731", readings::ComPort::COM1, "127.0.0.1:9731"},
                                           ComPortRow{"0.0.0.0:0", readings::ComPort::COM2, "0.0.0.0:0"},
                                           ComPortRow{"::1", readings::ComPort::COM1, nullptr},
                                           ComPortRow{"[]", readings::ComPort::COM1, nullptr},
                                           ComPortRow{"[::1", readings::ComPort::COM1, nullptr},
                                           ComPortRow{"host]", readings::ComPort::COM1, nullptr},
                                           ComPortRow{"-1", readings::ComPort::COM1, nullptr}));

// Puts the program name in front as argv[0], since Read takes the whole command line. The vector
// is taken by value, so the caller's list is not changed.
LogOptions Read(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "plostera-log");
    return LogOptions::Read(static_cast<int>(arguments.size()), arguments.data());
}

TEST(MetricsOptions, ListenAndTextfileAreRead)
{
    // The value may follow as a separate argument (--listen) or after '=' (--textfile=). A bare
    // port gets the loopback host, as in Parse.
    const LogOptions both = Read({"--listen", "9464", "--textfile=/run/x.prom", "--port", "COM1"});
    ASSERT_EQ(both.request, LogOptions::Request::Log) << both.problem;
    // Both optionals are asserted before they are dereferenced below.
    ASSERT_TRUE(both.listen && both.textfile);
    EXPECT_EQ(both.listen->Text(), "127.0.0.1:9464");
    EXPECT_EQ(*both.textfile, "/run/x.prom");

    // A repeated --listen is not a misuse: the later one replaces the earlier.
    const LogOptions later = Read({"--listen=[::1]:1", "--listen", "0.0.0.0:2"});
    ASSERT_TRUE(later.listen);
    EXPECT_EQ(later.listen->Text(), "0.0.0.0:2") << "a later --listen wins";

    // Without either option both stay empty, so neither the server nor the file is turned on by
    // default.
    const LogOptions neither = Read({"--count", "1"});
    EXPECT_FALSE(neither.listen || neither.textfile);
}

TEST(MetricsOptions, WrongValuesAreNamed)
{
    // In turn: a missing value, a host with no port, a port past 65535, a missing path and an
    // empty path. Each must give Misuse.
    const std::vector<std::vector<const char*>> wrong = {
        {"--listen"}, {"--listen", "host:"}, {"--listen=99999"}, {"--textfile"}, {"--textfile="}};
    for (const auto& arguments : wrong) {
        const LogOptions options = Read(arguments);
        EXPECT_EQ(options.request, LogOptions::Request::Misuse) << arguments.back();
        // The option's name is the first argument up to any '=', e.g. "--listen=99999" gives
        // "--listen". With no '=', find gives npos and substr keeps the whole argument.
        const std::string option =
            std::string(arguments.front()).substr(0, std::string(arguments.front()).find('='));
        EXPECT_NE(options.problem.find(option), std::string::npos) << options.problem;
    }
}

TEST(MetricsOptions, UsageNamesThem)
{
    const std::string usage = LogOptions::Usage();
    // Both options must appear in the usage with their placeholders exactly as written here.
    EXPECT_NE(usage.find("--listen [ADRESA:]PORT"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--textfile SOUBOR"), std::string::npos) << usage;
}

} // namespace
} // namespace tests
