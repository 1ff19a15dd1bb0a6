// SPDX-License-Identifier: GPL-3.0-or-later
// An end from outside while the window's thread is busy (a long layout, as
// Qt Charts once made of 10^5 ticks, never coming back to its event loop):
// the port is still released (outputs off, closed) within 2 s of the signal,
// and the program ends by that signal; a lost display the same way, with
// Qt's status 1.
#include "tests/ui/ScriptedPort.h"
#include "ui/start/EndWatchdog.h"
#include "ui/start/ReleaseOnOutsideEnd.h"
#include "ui/window/Pelmora.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono;

/// Where the child writes what its port saw, named by the parent and
/// handed to the child through the environment.
std::string LogPath()
{
    constexpr const char* kVariable = "PLOSTERA_TEST_WATCHDOG_LOG";
    if (const char* named = std::getenv(kVariable)) {
        return named;
    }
    std::string path = (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
    path += "/plostera-watchdog-XXXXXX";
    const int descriptor = mkstemp(path.data());
    if (descriptor >= 0) {
        close(descriptor);
    }
    setenv(kVariable, path.c_str(), 1);
    return path;
}

std::int64_t NowNs()
{
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

/// Appends "WHAT NS" to the log at once (the process may end any moment).
void Log(const std::string& what)
{
    std::ofstream(LogPath(), std::ios::app) << what << ' ' << NowNs() << '\n' << std::flush;
}

struct Logged {
    std::string what;
    std::int64_t ns;
};

std::vector<Logged> ReadLog()
{
    std::vector<Logged> lines;
    std::ifstream in(LogPath());
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.rfind(' ');
        lines.push_back({line.substr(0, space), std::stoll(line.substr(space + 1))});
    }
    return lines;
}

/// A port that writes each release call to the log as it comes.
class LoggingPort : public ScriptedPort {
public:
    void DTR(binding::LineLevel level) override { Log("DTR " + std::to_string(level)); }
    void RTS(binding::LineLevel level) override { Log("RTS " + std::to_string(level)); }
    void TXD(binding::LineLevel level) override { Log("TXD " + std::to_string(level)); }
    void CLOSECOM() override { Log("CLOSECOM"); }
};

/// The window's thread busy for far longer than any end may take.
void StayBusy()
{
    const auto until = steady_clock::now() + seconds(20);
    while (steady_clock::now() < until) {
    }
}

/// The port's release in the log, in order, with the time from `from` to its
/// last call; -1 when it is not there whole and once.
std::int64_t ReleasedWithinNs(const std::vector<Logged>& log, const std::string& from)
{
    std::int64_t start = -1;
    std::vector<std::string> after;
    std::int64_t closed = -1;
    for (const Logged& line : log) {
        if (line.what == from) {
            start = line.ns;
        } else if (start >= 0) {
            after.push_back(line.what);
            closed = line.ns;
        }
    }
    const std::vector<std::string> release{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"};
    return start >= 0 && after == release ? closed - start : -1;
}

/// A loaded meter, ended from outside by `signal` while its window's thread
/// stays busy.
void SignalTheBusyMeter(int signal)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore); // SIGQUIT's default dumps core
    LoggingPort port;
    ui::window::Pelmora window(port, [] {});
    ui::start::ReleaseOnOutsideEnd releaseOnOutsideEnd(window);
    window.Load();
    Log("SIGNAL");
    kill(getpid(), signal);
    StayBusy();
}

/// A watchdog whose display is lost after a moment, the window's thread busy.
void LoseTheDisplayWhileBusy()
{
    const auto lostAt = steady_clock::now() + milliseconds(300);
    const ui::start::EndWatchdog watchdog(
        {}, [] { Log("RELEASE"); }, [lostAt] { return steady_clock::now() >= lostAt; });
    Log("LOST");
    StayBusy();
}

class ReleaseOnOutsideEndBusyWindow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::ofstream(LogPath(), std::ios::trunc);
    }
    void TearDown() override { unlink(LogPath().c_str()); }
};

TEST_P(ReleaseOnOutsideEndBusyWindow, StillReleasesThePortWithinTwoSecondsAndEndsByTheSignal)
{
    const int signal = GetParam();
    EXPECT_EXIT(SignalTheBusyMeter(signal), ::testing::KilledBySignal(signal), "");
    const std::int64_t ns = ReleasedWithinNs(ReadLog(), "SIGNAL");
    ASSERT_GE(ns, 0) << "no whole release after the signal";
    EXPECT_LT(ns, 2'000'000'000) << "released " << ns / 1'000'000 << " ms after the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, ReleaseOnOutsideEndBusyWindow,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

TEST(EndWatchdogLostDisplay, ReleasesThePortAndEndsWithStatusOneWhenTheWindowsThreadIsBusy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::ofstream(LogPath(), std::ios::trunc);
    EXPECT_EXIT(LoseTheDisplayWhileBusy(), ::testing::ExitedWithCode(1), "");
    const std::vector<Logged> log = ReadLog();
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[1].what, "RELEASE");
    EXPECT_LT(log[1].ns - log[0].ns, 2'000'000'000);
    unlink(LogPath().c_str());
}

} // namespace
} // namespace tests
