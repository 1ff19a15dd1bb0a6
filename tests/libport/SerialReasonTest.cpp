// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library's reason for a name that is no serial port, under odd
// conditions: a socket, a FIFO or a folder behind the name, a name of 60 kB,
// a NUL byte in a mapping file. The reason says what the file is, stays
// whole as a C string and stays short. No device is opened: the names are
// the test's own files, and the default devices lie in a scratch folder.
#include "libport/serial/ReasonQuote.h"
#include "libport/serial/SerialLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;
using libport::serial::SerialLibrary;
using ::testing::HasSubstr;
using ::testing::Not;

/// A Unix socket bound at a path while it lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

class SerialReason : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* variable : {"PORT_COM1", "PORT_COM2", "XDG_CONFIG_HOME"}) {
            unsetenv(variable);
        }
        fs::create_directories(root_ / "sys" / "class" / "tty");
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "config" / "plostera");
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* variable : {"PORT_COM2", "XDG_CONFIG_HOME"}) {
            unsetenv(variable);
        }
        fs::remove_all(root_);
    }

    /// COM2's reason, once its opening has failed, as a C caller reads it.
    std::string reasonForCom2()
    {
        SerialLibrary library(SerialLibrary::Places{(root_ / "etc-ports.conf").string(),
                                                    (root_ / "sys").string(), (root_ / "dev").string()});
        EXPECT_FALSE(library.Open("COM2,9600,N,8,1"));
        const char* reason = library.OpenError();
        return reason != nullptr ? reason : "";
    }

    const fs::path root_ =
        fs::path(testing::TempDir()) / ("libport_serial_reason_" + std::to_string(getpid()));
};

TEST_F(SerialReason, SaysWhatTheFileIsStaysWholeAndShort)
{
    const std::string longName = "/tmp/" + std::string(60 * 1024, 'x') + "-adapter";
    struct Case {
        const char* what;
        std::function<std::string()> prepare; ///< the value of PORT_COM2, or empty for none
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    };
    std::unique_ptr<BoundSocket> socketFile;
    const std::vector<Case> cases = {
        {"a socket",
         [&] {
             socketFile = std::make_unique<BoundSocket>((root_ / "meter.sock").string());
             EXPECT_TRUE(socketFile->bound());
             return (root_ / "meter.sock").string();
         },
         {"meter.sock (COM2 podle proměnné PORT_COM2) není sériový port, je to soket."},
         {"neexistuje"}},
        {"a FIFO",
         [&] {
             mkfifo((root_ / "pipe").c_str(), 0600);
             return (root_ / "pipe").string();
         },
         {"není sériový port, je to roura (FIFO)."},
         {}},
        {"a folder",
         [&] { return (root_ / "dev").string(); },
         {"není sériový port, je to složka."},
         {"Is a"}},
        {"a name of 60 kB",
         [&] { return longName; },
         {"/tmp/xxx", "xxx-adapter (COM2 podle", "je delší"},
         {}},
        {"a NUL byte in a mapped name",
         [&] {
             std::ofstream(root_ / "config" / "plostera" / "ports.conf")
                 << std::string("COM2 = /nonexistent/plostera\0USB0\n", 34);
             return std::string();
         },
         {"COM2 nelze otevřít",
          "ports.conf, řádek 1: název zařízení „/nonexistent/plostera\uFFFDUSB0“ obsahuje znak NUL"},
         {"ttyS1 (COM2)"}},
        {"fifty unusable lines: those not shown are counted whole, the unlisted ones too",
         [&] {
             std::ofstream file(root_ / "config" / "plostera" / "ports.conf");
             for (int i = 0; i < 50; ++i) {
                 file << "not a mapping\n";
             }
             file << "COM2 = /nonexistent/plostera-adapter\n";
             return std::string();
         },
         {"ports.conf, řádek 3:", "\n… a 47 dalších"},
         {"ports.conf, řádek 4:", "… a 8 dalších"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (const std::string device = c.prepare(); !device.empty()) {
            setenv("PORT_COM2", device.c_str(), 1);
        } else {
            unsetenv("PORT_COM2");
        }
        const std::string reason = reasonForCom2();
        for (const std::string& part : c.said) {
            EXPECT_THAT(reason, HasSubstr(part));
        }
        for (const std::string& part : c.notSaid) {
            EXPECT_THAT(reason, Not(HasSubstr(part)));
        }
        EXPECT_LT(reason.size(), 2000u) << "a reason names a long device in part only";
    }
}

TEST(ReasonQuote, KeepsShortTextAndCutsLongTextInTheMiddleOnCharacterBounds)
{
    using libport::serial::ReasonQuote;
    EXPECT_EQ(ReasonQuote::Of("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(ReasonQuote::Of(std::string("a\0b\x1b[2Jc\n", 9)), "a\uFFFDb\uFFFD[2Jc\uFFFD");
    // Two-byte letters throughout: no cut may fall inside one.
    std::string czech;
    for (int i = 0; i < 200; ++i) {
        czech += "ř";
    }
    const std::string shown = ReasonQuote::Of(czech, 41);
    EXPECT_THAT(shown, testing::StartsWith("řřř"));
    EXPECT_THAT(shown, testing::EndsWith("řřř"));
    EXPECT_THAT(shown, HasSubstr("ř … ř"));
    EXPECT_LE(shown.size(), 41u + std::string(" … ").size());
}

} // namespace
} // namespace tests
