// SPDX-License-Identifier: GPL-3.0-or-later
// plostera-log --check-port, the logger's real binary on the serial Port
// library, on an emulated device of every kind of driver with a loopback
// plug (RTS wired to CTS) and without one. What a user must be able to rely
// on: the limit it proves is one the kind's driver can really show (never
// above it), it is kept as the adapter's profile and the next opening's
// CTSVIEW carries it; without the plug it stops at once with a non-zero
// status; a port another program holds is refused and left as it was; and
// every ending, signals included, leaves DTR, RTS and the break off.
#include "binding/Module1.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tests {
namespace {

using namespace std::chrono_literals;
using Model = EmulatedSerial::Model;
namespace fs = std::filesystem;

constexpr int kExitProven = 0;
constexpr int kExitPortFailed = 1;
constexpr int kExitNoLoopback = 3;
constexpr std::int64_t kUs = 1000;
constexpr std::int64_t kMs = 1'000'000;

std::string TextOf(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

/// A folder of the test's own, removed at its end.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "plostera-check-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
};

/// plostera-log --check-port COM1 on the testbed's device 0, its standard
/// output and error in files, the user's state folder one of the test's.
class CheckRun {
public:
    /// Where its standard output goes: a file, or a pipe whose reader has gone.
    enum class Output { File, PipeWithoutReader };

    CheckRun(const EmulatedSerial& devices, const fs::path& state, const fs::path& outputs,
             Output output = Output::File)
        : out_(outputs / "out"), err_(outputs / "err")
    {
        const std::vector<std::string> environment = ChildProcess::EnvironmentWith(
            {"PORT_COM1=" + devices.devicePath(0), "PORT_COM2=/nonexistent/plostera-com2",
             "LD_LIBRARY_PATH=" PLOSTERA_SERIAL_DIR, "XDG_STATE_HOME=" + state.string()},
            {});
        std::vector<char*> envp;
        for (const std::string& assignment : environment) {
            envp.push_back(const_cast<char*>(assignment.c_str()));
        }
        envp.push_back(nullptr);
        const char* argv[] = {PLOSTERA_LOG, "--check-port", "COM1", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeEnds[2] = {-1, -1};
        if (output == Output::PipeWithoutReader && pipe2(pipeEnds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started_ = std::chrono::steady_clock::now();
        const int error =
            posix_spawn(&pid_, PLOSTERA_LOG, &actions, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        for (const int end : pipeEnds) {
            if (end >= 0) {
                close(end);
            }
        }
        if (error != 0) {
            throw std::runtime_error("cannot start " PLOSTERA_LOG);
        }
    }
    ~CheckRun()
    {
        if (!status_) {
            kill(pid_, SIGKILL);
            Wait(5s);
        }
    }
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    /// The exit status (128 + a signal's number for a death by it), once it ended within `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                took_ = std::chrono::steady_clock::now() - started_;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return status_;
    }
    void Send(int signal) const { kill(pid_, signal); }
    std::string Out() const { return TextOf(out_); }
    std::string Err() const { return TextOf(err_); }
    std::chrono::duration<double> Took() const { return took_; }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::duration<double> took_{};
};

void ExpectOutputsOff(const EmulatedSerial& devices)
{
    EXPECT_FALSE(devices.dtr(0)) << "DTR left on";
    EXPECT_FALSE(devices.rts(0)) << "RTS left on";
    EXPECT_FALSE(devices.breakOn(0)) << "break left on";
}

/// What the kind's driver can show at best: no phase shorter than its
/// latency, its cache's refresh or one sample that asks the device.
struct Kind {
    const char* name;
    EmulatedSerial::Device device;
    std::int64_t shortestShownNs;
    /// What CTSVIEW answers before any proof: 1 for a driver the library
    /// knows, 0 for one it does not (never trusted before it proves itself).
    std::int16_t viewBeforeProof = 1;
};

/// A UART behind a driver the library does not know, that counts by level as sc16is7xx does.
Model UnknownLevelCounter()
{
    Model model = Model::pl011();
    model.driver = "sc16is7xx";
    return model;
}

std::vector<Kind> KindsThatSeeCts()
{
    return {
        {"unknown", {"ttySC0", UnknownLevelCounter()}, 20 * kUs, 0},
        {"8250", {"ttyS70", Model::uart8250()}, 10 * kUs},
        {"8250 polled", {"ttyS70", Model::uart8250Polled()}, 1},
        {"pl011", {"ttyAMA0", Model::pl011()}, 20 * kUs},
        {"GPIO", {"ttymxc0", Model::gpioCts()}, 50 * kUs},
        {"ftdi_sio", {"ttyUSB0", Model::ftdi()}, 300 * kUs},
        {"cp210x", {"ttyUSB0", Model::cp210x()}, 300 * kUs},
        {"pl2303", {"ttyUSB0", Model::pl2303()}, 1 * kMs},
        {"ch341", {"ttyUSB0", Model::ch341()}, 1 * kMs},
    };
}

/// The adapter's identity as the profile keys it: its stable name, or the UART's device path.
std::string IdentityOf(const EmulatedSerial& devices)
{
    const std::string stable = devices.stableName(0);
    return stable.empty() ? devices.devicePath(0) : stable;
}

TEST(PortCheck, EveryKindWithTheLoopbackProvesALimitItsDriverCanShowAndKeepsIt)
{
    binding::Module1 port;
    for (const Kind& kind : KindsThatSeeCts()) {
        SCOPED_TRACE(kind.name);
        Folder state;
        Folder outputs;
        EmulatedSerial devices({kind.device});
        devices.wireRtsToCts(0);
        setenv("XDG_STATE_HOME", state.path.c_str(), 1);
        devices.mapPorts();
        binding::CtsView view{};
        ASSERT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
        EXPECT_EQ(port.CTSVIEW(&view), kind.viewBeforeProof);
        EXPECT_EQ(view.proven_hz, 0);
        port.CLOSECOM();

        CheckRun check(devices, state.path, outputs.path);
        EXPECT_EQ(check.Wait(60s), std::optional<int>(kExitProven)) << check.Out() << check.Err();
        std::printf("%-12s %s%s", kind.name, check.Out().c_str(), check.Err().c_str());
        ExpectOutputsOff(devices);

        const long hz = std::stol(LastLine(check.Out()));
        EXPECT_GT(hz, 0);
        // A half-high wave of hz has phases of 1 / (2 hz): none may be
        // shorter than the driver can show.
        EXPECT_LE(hz, 1'000'000'000 / (2 * kind.shortestShownNs)) << "above what the driver can show";

        const std::string profile = TextOf(state.path / "plostera" / "proven-ports");
        EXPECT_NE(profile.find(IdentityOf(devices) + "\t" + std::to_string(hz) + "\t"), std::string::npos)
            << profile;

        // The next opening, in another program of the same user, carries the proof.
        ASSERT_NE(port.OPENCOM("COM1,9600,N,8,1"), 0);
        ASSERT_EQ(port.CTSVIEW(&view), 1);
        EXPECT_EQ(view.proven_hz, hz);
        EXPECT_GE(view.shortest_phase_ns, kind.shortestShownNs)
            << "a narrower pulse than the driver can show";
        port.CLOSECOM();
        unsetenv("XDG_STATE_HOME");
    }
}

TEST(PortCheck, WithoutALoopbackStopsAtOnceAndKeepsNothing)
{
    struct Case {
        const char* name;
        EmulatedSerial::Device device;
        bool wired;
    };
    const std::vector<Case> cases = {
        {"8250 without the plug", {"ttyS70", Model::uart8250()}, false},
        {"ftdi_sio without the plug", {"ttyUSB0", Model::ftdi()}, false},
        {"pl2303 without the plug", {"ttyUSB0", Model::pl2303()}, false},
        // cdc_acm shows CTS always set: the plug can never be seen.
        {"cdc_acm with the plug", {"ttyACM0", Model::cdcAcm()}, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Folder state;
        Folder outputs;
        EmulatedSerial devices({item.device});
        devices.wireRtsToCts(0, item.wired);
        CheckRun check(devices, state.path, outputs.path);
        ASSERT_EQ(check.Wait(20s), std::optional<int>(kExitNoLoopback)) << check.Out() << check.Err();
        std::printf("%-26s %.2f s: %s", item.name, check.Took().count(), check.Out().c_str());
        EXPECT_LT(check.Took().count(), 3.0) << "it did not stop at once";
        EXPECT_EQ(LastLine(check.Out()), "0");
        ExpectOutputsOff(devices);
        EXPECT_FALSE(fs::exists(state.path / "plostera" / "proven-ports"));
    }
}

TEST(PortCheck, RefusesAPortAnotherProgramHoldsAndLeavesItAsItWas)
{
    struct Case {
        const char* name;
        int (*hold)(int fd);
    };
    const std::vector<Case> cases = {
        {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); }},
        {"TIOCEXCL", [](int fd) { return ioctl(fd, TIOCEXCL); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Folder state;
        Folder outputs;
        EmulatedSerial devices({{"ttyUSB0", Model::ftdi()}});
        devices.wireRtsToCts(0);
        const int fd = open(devices.devicePath(0).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(item.hold(fd), 0);
        const int lines = TIOCM_DTR | TIOCM_RTS;
        ASSERT_EQ(ioctl(fd, TIOCMBIS, &lines), 0);
        ASSERT_TRUE(devices.rts(0));
        // CTS has followed, and the driver has shown it.
        std::this_thread::sleep_for(100ms);
        const long changesBefore = static_cast<long>(devices.ctsChanges(0));
        {
            CheckRun check(devices, state.path, outputs.path);
            EXPECT_EQ(check.Wait(20s), std::optional<int>(kExitPortFailed)) << check.Out() << check.Err();
            EXPECT_NE(check.Err().find("COM1"), std::string::npos) << check.Err();
            EXPECT_EQ(LastLine(check.Out()), "0");
        }
        EXPECT_TRUE(devices.dtr(0)) << "the holder's DTR was changed";
        EXPECT_TRUE(devices.rts(0)) << "the holder's RTS was changed";
        EXPECT_FALSE(devices.breakOn(0));
        EXPECT_EQ(static_cast<long>(devices.ctsChanges(0)), changesBefore) << "RTS was driven";
        EXPECT_FALSE(fs::exists(state.path / "plostera" / "proven-ports"));
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
}

TEST(PortCheck, ASignalMidCheckEndsItWithTheOutputsOff)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Folder state;
        Folder outputs;
        EmulatedSerial devices({{"ttyS70", Model::uart8250()}});
        devices.wireRtsToCts(0);
        CheckRun check(devices, state.path, outputs.path);
        // Into the ladder: a rung has been told, the next is being driven.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (check.Err().find(" Hz: ") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(check.Wait(0ms).has_value()) << "it ended before the signal: " << check.Out();
        check.Send(signal);
        EXPECT_EQ(check.Wait(10s), std::optional<int>(128 + signal)) << check.Err();
        ExpectOutputsOff(devices);
        EXPECT_FALSE(fs::exists(state.path / "plostera" / "proven-ports"))
            << "a proof kept from a broken check";
    }
}

TEST(PortCheck, AReaderThatGoesAwayEndsItAtOnceWithTheOutputsOff)
{
    Folder state;
    Folder outputs;
    EmulatedSerial devices({{"ttyS70", Model::uart8250()}});
    devices.wireRtsToCts(0);
    CheckRun check(devices, state.path, outputs.path, CheckRun::Output::PipeWithoutReader);
    EXPECT_EQ(check.Wait(20s), std::optional<int>(128 + SIGPIPE)) << check.Err();
    EXPECT_EQ(check.Err().find(" Hz: "), std::string::npos) << "it climbed the ladder for nobody";
    ExpectOutputsOff(devices);
    EXPECT_FALSE(fs::exists(state.path / "plostera" / "proven-ports"));
}

} // namespace
} // namespace tests
