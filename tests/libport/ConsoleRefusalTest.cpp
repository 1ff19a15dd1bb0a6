// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library and the kernel's consoles, on emulated UARTs /dev/ttyS70
// and /dev/ttyS71 (names this machine does not have) with a console list of
// the test's own: the machine's real console is never looked at.
#include "libport/serial/SerialLibrary.h"
#include "tests/support/EmulatedSerial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;
using libport::serial::SerialLibrary;
using Model = EmulatedSerial::Model;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kConsole = 0; // /dev/ttyS70, COM71 by default
constexpr std::size_t kOther = 1;   // /dev/ttyS71, COM72 by default

class ConsoleRefusal : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch_ / "proc");
        fs::create_directories(scratch_ / "config");
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        for (const char* name : {"PORT_COM71", "PORT_COM72", "PORT_COM9"}) {
            unsetenv(name);
        }
        // As another program left them: a library that opened the device would change them.
        termios left = devices_.settings(kConsole);
        cfsetspeed(&left, B1200);
        left.c_lflag |= ICANON;
        devices_.setSettings(kConsole, left);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(scratch_);
    }

    void ListConsoles(const std::string& consoles, const std::string& active)
    {
        std::ofstream(scratch_ / "proc/consoles") << consoles;
        fs::path activeFile = devices_.testbedRoot() + "/sys/class/tty/console/active";
        fs::create_directories(activeFile.parent_path());
        std::ofstream(activeFile) << active;
    }

    bool ConsoleUntouched() const
    {
        termios now = devices_.settings(kConsole);
        return cfgetospeed(&now) == B1200 && (now.c_lflag & ICANON) != 0;
    }

    SerialLibrary::Places Places() const
    {
        SerialLibrary::Places places;
        places.systemMapFile = (scratch_ / "ports.conf").string();
        places.procRoot = (scratch_ / "proc").string();
        return places;
    }

    EmulatedSerial devices_{
        {{"ttyS70", Model::uart(Model::Counting::None)}, {"ttyS71", Model::uart(Model::Counting::None)}}};
    fs::path scratch_ = testing::TempDir() + "console_refusal_" + std::to_string(getpid());
};

// However the kernel lists it, a console that only the default mapping names
// is left alone, and the reason says how to have it anyway.
TEST_F(ConsoleRefusal, DefaultMappingToAConsoleIsRefused)
{
    struct Case {
        const char* what;
        std::string consoles;
        std::string active;
    };
    for (const Case& c : {
             Case{"in /proc/consoles", "ttyS70               -W- (EC  p a)    4:134\n", ""},
             Case{"in console/active", "", "tty0 ttyS70\n"},
         }) {
        SCOPED_TRACE(c.what);
        ListConsoles(c.consoles, c.active);
        SerialLibrary library(Places());
        EXPECT_FALSE(library.Open("COM71,9600,N,8,1"));
        EXPECT_THAT(library.OpenError(),
                    AllOf(HasSubstr("Zařízení /dev/ttyS70 (COM71) je systémová konzole"),
                          HasSubstr("PORT_COM71=/dev/ttyS70"), HasSubstr("„COM71 = /dev/ttyS70“")));
        EXPECT_TRUE(ConsoleUntouched());
        EXPECT_EQ(library.CtsCount(nullptr), -1) << "no port is open";
        EXPECT_TRUE(library.Open("COM72,9600,N,8,1")) << "a port that is no console opens";
    }
}

// Mapped by the user, by variable or by a line of either mapping file, the
// console is the user's to measure on.
TEST_F(ConsoleRefusal, ExplicitMappingOpensAConsole)
{
    ListConsoles("ttyS70               -W- (EC  p a)    4:134\n", "ttyS70\n");
    struct Case {
        const char* what;
        fs::path file; ///< a mapping file to write, or none
    };
    for (const Case& c : {Case{"PORT_COM71", {}}, Case{"the user's ports.conf", "config/plostera/ports.conf"},
                          Case{"the system's ports.conf", "ports.conf"}}) {
        SCOPED_TRACE(c.what);
        if (c.file.empty()) {
            setenv("PORT_COM71", "/dev/ttyS70", 1);
        } else {
            fs::create_directories((scratch_ / c.file).parent_path());
            std::ofstream(scratch_ / c.file) << "COM71 = /dev/ttyS70\n";
        }
        SerialLibrary library(Places());
        ASSERT_TRUE(library.Open("COM71,9600,N,8,1")) << library.OpenError();
        library.SetDtr(1);
        EXPECT_TRUE(devices_.dtr(kConsole));
        library.SetDtr(0);
        unsetenv("PORT_COM71");
        if (!c.file.empty()) {
            fs::remove(scratch_ / c.file);
        }
    }
}

// The ports offered under a missing device's reason are the machine's serial
// ports less its consoles.
TEST_F(ConsoleRefusal, MissingDeviceReasonNeverOffersAConsole)
{
    ListConsoles("ttyS70               -W- (EC  p a)    4:134\n", "");
    setenv("PORT_COM9", "/dev/ttyS99", 1);
    SerialLibrary library(Places());
    EXPECT_FALSE(library.Open("COM9,9600,N,8,1"));
    std::string reason = library.OpenError();
    EXPECT_THAT(reason, AllOf(HasSubstr("/dev/ttyS99 (COM9 podle proměnné PORT_COM9) neexistuje"),
                              HasSubstr("  /dev/ttyS71\n"), HasSubstr("PORT_COM9=/dev/ttyS71"),
                              Not(HasSubstr("/dev/ttyS70"))));
    unsetenv("PORT_COM9");
}

} // namespace
} // namespace tests
