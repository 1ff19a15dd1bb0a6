// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library looks before it opens: a device another program holds,
// by a flock (flock(1) in a child process) or a UUCP lock file with a live
// PID (a child's), is refused before any call reaches it, and the reason
// names the holder; a stale lock file holds nothing. On an emulated FTDI
// adapter (/dev/ttyUSB0, a name this machine does not have), with lock
// folders of the test's own.
#include "libport/serial/SerialLibrary.h"
#include "tests/support/EmulatedSerial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libport::serial::SerialLibrary;
using ::testing::HasSubstr;

/// A program started for the test in a process group of its own, its output
/// to /dev/null (so that nothing it starts holds the test's output open);
/// the group is ended (SIGKILL) and the program reaped at the end.
class Child {
public:
    explicit Child(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    ~Child()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

/// Whether /proc/locks lists a lock that pid holds.
bool HoldsALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find(" " + std::to_string(pid) + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class SerialLock : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(lockDir_);
        devices_.mapPorts();
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override
    {
        fs::remove_all(scratch_);
        unsetenv("LANG");
    }

    SerialLibrary Library() const
    {
        SerialLibrary::Places places;
        places.systemMapFile = (scratch_ / "ports.conf").string();
        places.lockDirs = {(scratch_ / "run-lock").string(), lockDir_.string()};
        return SerialLibrary(places);
    }

    void WriteLockFile(pid_t pid) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        std::ofstream(lockDir_ / "LCK..ttyUSB0") << text;
    }

    /// What the device shows of its openers: opens, ioctls and the outputs
    /// (an open raises DTR and RTS, as the holder's did).
    struct Trace {
        long opens;
        long ioctls;
        bool dtr;
        bool rts;
        bool operator==(const Trace&) const = default;
    };
    Trace Now() const
    {
        return {devices_.opens(0), devices_.ioctlsServed(0), devices_.dtr(0), devices_.rts(0)};
    }

    static EmulatedSerial::Model RaisingFtdi()
    {
        EmulatedSerial::Model model = EmulatedSerial::Model::ftdi();
        model.openRaisesLines = true;
        return model;
    }

    EmulatedSerial devices_{{{"ttyUSB0", RaisingFtdi()}}};
    fs::path scratch_ = testing::TempDir() + "serial_lock_" + std::to_string(getpid());
    fs::path lockDir_ = scratch_ / "var-lock";
};

TEST_F(SerialLock, AFlockHeldByAnotherProgramIsSeenBeforeOpening)
{
    Child holder({"/usr/bin/flock", "--exclusive", devices_.devicePath(0), "/usr/bin/sleep", "60"});
    ASSERT_GT(holder.Pid(), 0);
    bool locked = false;
    for (int i = 0; i < 400 && !locked; ++i) {
        locked = HoldsALock(holder.Pid());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(locked) << "flock(1) never took its lock";
    const Trace before = Now();
    SerialLibrary library = Library();
    EXPECT_FALSE(library.Open("COM1,9600,N,8,1"));
    EXPECT_TRUE(Now() == before) << "the library opened or changed the device";
    std::string reason = library.OpenError();
    EXPECT_THAT(reason, HasSubstr("Another program is using the device /dev/ttyUSB0"));
    EXPECT_THAT(reason, HasSubstr("Held by: flock, PID " + std::to_string(holder.Pid())));
}

TEST_F(SerialLock, AUucpLockFileWithALiveProcessIsSeenBeforeOpening)
{
    Child holder({"/usr/bin/sleep", "60"});
    ASSERT_GT(holder.Pid(), 0);
    // Until the child has become sleep, /proc shows the test's own name.
    std::this_thread::sleep_for(50ms);
    WriteLockFile(holder.Pid());
    const Trace before = Now();
    SerialLibrary library = Library();
    EXPECT_FALSE(library.Open("COM1,9600,N,8,1"));
    EXPECT_TRUE(Now() == before) << "the library opened or changed the device";
    EXPECT_FALSE(devices_.dtr(0)) << "DTR raised";
    EXPECT_THAT(
        std::string(library.OpenError()),
        HasSubstr("Held by: sleep, PID " + std::to_string(holder.Pid()) + ". The port was left untouched."));
}

TEST_F(SerialLock, AStaleLockFileHoldsNothing)
{
    pid_t ended = 0;
    {
        Child gone({"/usr/bin/true"});
        ended = gone.Pid();
    }
    WriteLockFile(ended);
    SerialLibrary library = Library();
    EXPECT_TRUE(library.Open("COM1,9600,N,8,1")) << library.OpenError();
    EXPECT_GT(devices_.opens(0), 0) << "the emulation sees an open";
    EXPECT_TRUE(devices_.dtr(0) && devices_.rts(0)) << "and the kernel raised the lines";
}

} // namespace
} // namespace tests
