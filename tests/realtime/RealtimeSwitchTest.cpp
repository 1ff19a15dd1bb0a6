// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time switch's choice, step by step. The kernel's limit is a pair
// of files in a folder of the test's own; the rights are real, given or taken
// by running a probe under setpriv and prlimit; the broker is a fake on a
// private bus.
#include "libport/realtime/RealtimeSwitch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tests {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// A folder of the test's own that an unprivileged probe can read.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "plostera-rt.XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// A child process started from argv with extra environment; ended by its
/// pid when the object goes.
class Child {
public:
    Child(const Strings& argv, const Strings& extraEnvironment, const fs::path& output)
    {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        Strings environment(extraEnvironment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// The exit status, or -1 when the child has not ended within the
    /// limit: it is then ended, so that a hang fails the test, not the suite.
    int wait(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = -1;
        while (pid_ > 0) {
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return status;
            }
            if (ended < 0 || std::chrono::steady_clock::now() > until) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

bool WaitUntil(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// --- The kernel's limit ------------------------------------------------------

struct LimitRow {
    const char* name;
    const char* runtimeUs; // nullptr: no such file
    const char* periodUs;
    std::optional<long> stretchMs; // nothing: without end
};

class KernelLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(KernelLimit, SetsHowLongARealtimeThreadMayRunAtAStretch)
{
    const LimitRow& row = GetParam();
    TempDir kernel;
    if (row.runtimeUs != nullptr) {
        WriteFile(kernel.path() / "sched_rt_runtime_us", row.runtimeUs);
    }
    WriteFile(kernel.path() / "sched_rt_period_us", row.periodUs);

    const auto stretch = libport::realtime::RealtimeSwitch::FifoStretch(kernel.path());

    ASSERT_EQ(stretch.has_value(), row.stretchMs.has_value());
    if (stretch) {
        EXPECT_EQ(stretch->count(), *row.stretchMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealtimeSwitch, KernelLimit,
    ::testing::Values(LimitRow{"Lifted", "-1\n", "1000000\n", std::nullopt},
                      LimitRow{"WholePeriod", "1000000\n", "1000000\n", std::nullopt},
                      LimitRow{"LongPeriodLeavingASecond", "1900000\n", "2000000\n", std::nullopt},
                      // The kernel's default: 15 ms are left for the others.
                      LimitRow{"Default", "950000\n", "1000000\n", 935},
                      LimitRow{"LongPeriodLeavingJustUnderASecond", "1050000\n", "2000000\n", 1035},
                      LimitRow{"TooLittleToTake", "100000\n", "1000000\n", 0},
                      LimitRow{"Unreadable", nullptr, "1000000\n", 0},
                      LimitRow{"Garbage", "lots\n", "1000000\n", 0}),
    [](const ::testing::TestParamInfo<LimitRow>& row) { return row.param.name; });

// --- The whole choice, with real rights -------------------------------------

const Strings kUnprivileged = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
const Strings kHoldingTheRight = {"setpriv",    "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                  "--inh-caps", "+sys_nice",      "--ambient-caps",  "+sys_nice"};

Strings Concat(Strings head, const Strings& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class RealtimeChoice : public ::testing::Test {
protected:
    TempDir dir;
    fs::path kernel = dir.path() / "kernel";

    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "giving and taking rights needs root";
        }
        fs::create_directory(kernel);
        fs::permissions(kernel, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        SetKernelLimit("950000");
    }

    void SetKernelLimit(const std::string& runtimeUs)
    {
        WriteFile(kernel / "sched_rt_runtime_us", runtimeUs + "\n");
        WriteFile(kernel / "sched_rt_period_us", "1000000\n");
    }

    /// Runs the probe behind `prefix` and returns its "key=value" fields.
    std::map<std::string, std::string> Probe(const Strings& prefix, const Strings& environment = {},
                                             int holdMs = 0, int afterMs = 0, int raises = 1)
    {
        const fs::path output = dir.path() / "probe.out";
        Child probe(Concat(prefix, {REALTIME_PROBE, kernel.string(), std::to_string(holdMs),
                                    std::to_string(afterMs), std::to_string(raises)}),
                    environment, output);
        EXPECT_EQ(probe.wait(), 0) << "the probe did not end, or failed";
        std::map<std::string, std::string> fields;
        std::istringstream words(ReadFile(output));
        for (std::string word; words >> word;) {
            const auto equals = word.find('=');
            if (equals != std::string::npos) {
                fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        return fields;
    }
};

using Fields = std::map<std::string, std::string>;

/// Nothing of a raise reaches a thread or a process that the raised thread
/// starts: they begin at the normal policy and at no negative nice value.
void ExpectNothingInherited(Fields& probe, const std::string& who)
{
    for (const std::string child : {"thread", "child"}) {
        EXPECT_EQ(probe[child + "_policy"], std::to_string(SCHED_OTHER)) << who << ": a " << child;
        ASSERT_FALSE(probe[child + "_nice"].empty()) << who;
        EXPECT_GE(std::stoi(probe[child + "_nice"]), 0) << who << ": a " << child;
    }
}

TEST_F(RealtimeChoice, LiftedLimitTakesFifoAndGivesBackTheFormerNice)
{
    SetKernelLimit("-1");
    auto probe = Probe({}, {}, 300);
    EXPECT_EQ(probe["mode"], "fifo");
    EXPECT_EQ(probe["raised_policy"], std::to_string(SCHED_FIFO));
    EXPECT_EQ(probe["held_policy"], std::to_string(SCHED_FIFO))
        << "no stretch ends where the limit is lifted";
    EXPECT_EQ(probe["restored_policy"], std::to_string(SCHED_OTHER));
    EXPECT_EQ(probe["restored_nice"], "3");
    ExpectNothingInherited(probe, "fifo");
}

const std::vector<std::pair<const char*, Strings>> kHoldersOfTheRight = {
    {"root", {}},
    {"user with CAP_SYS_NICE", kHoldingTheRight},
};

constexpr int kSecondRaise = 2;
constexpr int kDeadline = 6; // SCHED_DEADLINE, which <sched.h> does not name

TEST_F(RealtimeChoice, LimitThatStopsASecondTakesDeadlineWithAWholeGatesBudget)
{
    for (const auto& [who, prefix] : kHoldersOfTheRight) {
        auto probe = Probe(prefix, {}, 300);
        EXPECT_EQ(probe["mode"], "deadline") << who;
        EXPECT_EQ(probe["raised_policy"], std::to_string(kDeadline)) << who;
        EXPECT_EQ(probe["held_policy"], std::to_string(kDeadline)) << who;
        EXPECT_EQ(probe["restored_policy"], std::to_string(SCHED_OTHER)) << who;
        EXPECT_EQ(probe["restored_nice"], "3") << who;
        ExpectNothingInherited(probe, who);
    }
}

// A gate right after a deadline gate would find the budget that gate spent.
TEST_F(RealtimeChoice, BeforeTheLastDeadlinePassedTakesFifoForTheStretchThenTheBestNice)
{
    // 200 ms of real-time work a second: FIFO for 185 ms, then nice.
    SetKernelLimit("200000");
    for (const auto& [who, prefix] : kHoldersOfTheRight) {
        auto probe = Probe(prefix, {}, 400, 0, kSecondRaise);
        EXPECT_EQ(probe["mode"], "fifo") << who;
        EXPECT_EQ(probe["raised_policy"], std::to_string(SCHED_FIFO)) << who;
        EXPECT_EQ(probe["held_policy"], std::to_string(SCHED_OTHER)) << who;
        EXPECT_EQ(probe["held_nice"], "-20") << who;
        EXPECT_EQ(probe["restored_policy"], std::to_string(SCHED_OTHER)) << who;
        EXPECT_EQ(probe["restored_nice"], "3") << who;
        ExpectNothingInherited(probe, who);
    }
}

TEST_F(RealtimeChoice, RestoreBeforeTheStretchEndsLeavesNoLateDemotion)
{
    SetKernelLimit("200000");
    auto probe = Probe({}, {}, 0, 400, kSecondRaise);
    EXPECT_EQ(probe["mode"], "fifo");
    EXPECT_EQ(probe["restored_policy"], std::to_string(SCHED_OTHER));
    EXPECT_EQ(probe["restored_nice"], "3");
}

TEST_F(RealtimeChoice, NoDeadlineAndTooShortAStretchTakesTheBestNiceTheRightsAllow)
{
    SetKernelLimit("50000");
    for (const auto& [who, prefix] : kHoldersOfTheRight) {
        auto probe = Probe(prefix, {}, 0, 0, kSecondRaise);
        EXPECT_EQ(probe["rights"], "-20") << who;
        EXPECT_EQ(probe["mode"], "nice") << who;
        EXPECT_EQ(probe["raised_nice"], "-20") << who;
        EXPECT_EQ(probe["raised_policy"], std::to_string(SCHED_OTHER)) << who;
        EXPECT_EQ(probe["restored_nice"], "3") << who;
        ExpectNothingInherited(probe, who);
    }
}

// RLIMIT_NICE cannot be raised here, even by root: the rights come from a
// probe of the test's own, the step itself is real.
TEST_F(RealtimeChoice, PartialRightTakesWhatItAllows)
{
    SetKernelLimit("50000");
    const int former = getpriority(PRIO_PROCESS, 0);
    libport::realtime::RealtimeSwitch realtime(
        libport::realtime::RealtimeSwitch::System{kernel, [] { return -10; }, nullptr});
    // Spends the deadline budget for the next 1.4 s.
    realtime.Raise();
    realtime.Restore();

    realtime.Raise();
    const int raised = getpriority(PRIO_PROCESS, 0);
    realtime.Restore();

    EXPECT_EQ(raised, -10);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), former);
}

TEST(RealtimeSwitch, NiceLimitAllowsTwentyMinusItsValue)
{
    using libport::realtime::RealtimeSwitch;
    EXPECT_EQ(RealtimeSwitch::LowestNiceUnderLimit(0), 19);
    EXPECT_EQ(RealtimeSwitch::LowestNiceUnderLimit(1), 19);
    EXPECT_EQ(RealtimeSwitch::LowestNiceUnderLimit(30), -10);
    EXPECT_EQ(RealtimeSwitch::LowestNiceUnderLimit(40), -20);
    EXPECT_EQ(RealtimeSwitch::LowestNiceUnderLimit(~0ULL), -20);
}

TEST_F(RealtimeChoice, LiftedLimitWithoutAnyRightFallsThroughToNothing)
{
    SetKernelLimit("-1");
    auto probe =
        Probe(kUnprivileged, {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string()});
    EXPECT_EQ(probe["mode"], "none");
    EXPECT_EQ(probe["raised_policy"], std::to_string(SCHED_OTHER));
    EXPECT_EQ(probe["raised_nice"], "3");
}

// --- The raise belongs to the thread that raised -----------------------------

pid_t ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

int PolicyOf(pid_t thread)
{
    return sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
}

int NiceOf(pid_t thread)
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

/// A thread of the test's own that runs one step at a time, each to its end.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(std::function<void()> step)
    {
        std::unique_lock lock(mutex_);
        step_ = std::move(step);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !step_; });
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || step_; });
            if (!step_) {
                return;
            }
            step_();
            step_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> step_;
    bool stopping_ = false;
    std::thread thread_;
};

/// clone3's arguments up to set_tid (the kernel's struct clone_args).
struct CloneArgs {
    std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid, setTidSize,
        cgroup;
};

/// A process of its own that takes SCHED_FIFO 50, as `chrt -f 50` starts one,
/// under exactly the id `wanted` (the kernel gives an id back once its thread
/// is gone; clone3 can ask for it). -errno where it cannot be had.
pid_t StrangerWithId(pid_t wanted)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        pid_t ids[1] = {wanted};
        CloneArgs args{};
        args.exitSignal = SIGCHLD;
        args.setTid = reinterpret_cast<std::uintptr_t>(ids);
        args.setTidSize = 1;
        const long pid = syscall(SYS_clone3, &args, sizeof args);
        if (pid == 0) {
            sched_param fifo{};
            fifo.sched_priority = 50;
            sched_setscheduler(0, SCHED_FIFO, &fifo);
            for (;;) {
                pause();
            }
        }
        if (pid > 0) {
            return static_cast<pid_t>(pid);
        }
        // The id is free only once the ended thread has been released.
        if (errno != EEXIST || std::chrono::steady_clock::now() > until) {
            return -errno;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class RaisingThread : public RealtimeChoice {
protected:
    /// The switch with a stretch of 485 ms; its first raise takes the
    /// deadline policy, so the next one within 1.4 s takes the stretch.
    std::unique_ptr<libport::realtime::RealtimeSwitch> StretchingSwitch()
    {
        SetKernelLimit("500000");
        return std::make_unique<libport::realtime::RealtimeSwitch>(
            libport::realtime::RealtimeSwitch::System{kernel, [] { return -20; }, nullptr});
    }
    static void RaiseForTheStretch(libport::realtime::RealtimeSwitch& realtime)
    {
        realtime.Raise();
        realtime.Restore();
        realtime.Raise();
    }
    static constexpr auto kPastTheStretch = std::chrono::milliseconds(900);
};

// The contract has one thread raise and restore. A restore from another
// thread is refused: it must neither restore itself nor leave the raising
// thread raised for good with its demotion cancelled.
TEST_F(RaisingThread, RestoreFromAnotherThreadIsRefused)
{
    auto realtime = StretchingSwitch();
    const int ownPolicy = PolicyOf(0);
    const int ownNice = NiceOf(ThisThread());
    Worker raiser;
    pid_t raiserId = 0;
    int raiserNice = 0;
    raiser.run([&] {
        raiserId = ThisThread();
        raiserNice = NiceOf(raiserId);
        RaiseForTheStretch(*realtime);
    });
    ASSERT_EQ(realtime->CurrentMode(), libport::realtime::RealtimeSwitch::Mode::Fifo);
    const auto raisedAt = std::chrono::steady_clock::now();

    realtime->Restore();
    EXPECT_EQ(PolicyOf(raiserId), SCHED_FIFO) << "the raising thread is still raised";
    EXPECT_EQ(realtime->CurrentMode(), libport::realtime::RealtimeSwitch::Mode::Fifo);
    EXPECT_EQ(PolicyOf(0), ownPolicy);
    EXPECT_EQ(NiceOf(ThisThread()), ownNice);

    std::this_thread::sleep_until(raisedAt + kPastTheStretch);
    EXPECT_EQ(PolicyOf(raiserId), SCHED_OTHER) << "its stretch still ends";
    EXPECT_EQ(NiceOf(raiserId), -20);

    raiser.run([&] { realtime->Restore(); });
    EXPECT_FALSE(realtime->Raised());
    EXPECT_EQ(PolicyOf(raiserId), SCHED_OTHER);
    EXPECT_EQ(NiceOf(raiserId), raiserNice) << "its own restore gives back what it had";
}

// The raising thread ends inside its stretch and the kernel gives its id to
// another process: the demotion due at the stretch's end must not reach that
// process, and the next raise starts afresh.
TEST_F(RaisingThread, DemotionNeverReachesAThreadIdReusedAfterTheRaiserEnded)
{
    auto realtime = StretchingSwitch();
    pid_t raiserId = 0;
    std::thread([&] {
        raiserId = ThisThread();
        RaiseForTheStretch(*realtime);
        // Ends raised, its demotion pending.
    }).join();
    const auto raisedAt = std::chrono::steady_clock::now();
    const pid_t stranger = StrangerWithId(raiserId);
    if (stranger == -ENOSYS || stranger == -EPERM) {
        GTEST_SKIP() << "clone3 cannot ask for an id here";
    }
    ASSERT_EQ(stranger, raiserId) << std::strerror(-stranger);
    EXPECT_TRUE(WaitUntil([&] { return PolicyOf(stranger) == SCHED_FIFO; }));

    std::this_thread::sleep_until(raisedAt + kPastTheStretch);
    sched_param param{};
    sched_getparam(stranger, &param);
    EXPECT_EQ(PolicyOf(stranger), SCHED_FIFO) << "the stranger was demoted";
    EXPECT_EQ(param.sched_priority, 50);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);

    realtime->Raise();
    EXPECT_TRUE(realtime->Raised()) << "a raise whose thread ended holds no other back";
    EXPECT_NE(PolicyOf(0), SCHED_OTHER);
    realtime->Restore();
    EXPECT_EQ(PolicyOf(0), SCHED_OTHER);
}

/// A private system bus that anyone may use, and the fake broker on it.
class WithPrivateBus : public RealtimeChoice {
protected:
    fs::path socket = dir.path() / "bus";
    std::string address = "unix:path=" + socket.string();
    fs::path brokerLog = dir.path() / "broker.log";
    std::unique_ptr<Child> daemon;
    std::unique_ptr<Child> broker;

    void SetUp() override
    {
        RealtimeChoice::SetUp();
        if (IsSkipped()) {
            return;
        }
        const fs::path config = dir.path() / "bus.conf";
        WriteFile(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>" +
                      address +
                      "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                      "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                      "</busconfig>\n");
        daemon = std::make_unique<Child>(
            Strings{"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()}, Strings{},
            dir.path() / "daemon.out");
        ASSERT_TRUE(WaitUntil([this] { return fs::exists(socket); })) << "the private bus did not start";
    }

    void StartBroker()
    {
        broker = std::make_unique<Child>(Strings{FAKE_REALTIMEKIT, address, brokerLog.string(), "-15"},
                                         Strings{}, dir.path() / "broker.out");
        ASSERT_TRUE(WaitUntil([this] { return ReadFile(brokerLog).find("ready") != std::string::npos; }))
            << "the fake broker did not start";
    }
};

TEST_F(WithPrivateBus, NoRightAsksTheBrokerForItsBestNiceAndRestoresTheFormerOne)
{
    StartBroker();
    auto probe = Probe(kUnprivileged, {"DBUS_SYSTEM_BUS_ADDRESS=" + address});
    EXPECT_EQ(probe["mode"], "broker");
    EXPECT_EQ(probe["raised_nice"], "-15");
    EXPECT_EQ(probe["restored_nice"], "3");
    ExpectNothingInherited(probe, "broker");
    const std::string log = ReadFile(brokerLog);
    EXPECT_NE(log.find("MakeThreadHighPriority "), std::string::npos) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << "only the nice-level call is used: " << log;
}

TEST_F(WithPrivateBus, NoRightNoBrokerDoesNothingAtOnce)
{
    struct Row {
        const char* what;
        std::string address;
    };
    const std::vector<Row> rows = {
        {"a bus without the broker", address},
        {"no bus at all", "unix:path=" + (dir.path() / "no-bus").string()},
    };
    for (const Row& row : rows) {
        auto probe = Probe(kUnprivileged, {"DBUS_SYSTEM_BUS_ADDRESS=" + row.address});
        EXPECT_EQ(probe["mode"], "none") << row.what;
        EXPECT_EQ(probe["raised_nice"], "3") << row.what;
        // Far below the exchange's timeout: nobody waited for an answer.
        EXPECT_LT(std::stoi(probe["raise_ms"]), libport::realtime::PriorityBroker::kReplyTimeoutMs)
            << row.what;
    }
}

/// A listening Unix socket whose queue of connections is full, as a bus
/// that has stopped taking connections leaves it: a blocking connect() waits
/// for room that never comes.
class FullListeningSocket {
public:
    explicit FullListeningSocket(const fs::path& path)
        : listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 0) != 0) {
            return;
        }
        chmod(path.c_str(), 0777);
        for (;;) {
            const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                full_ = errno == EAGAIN;
                close(waiting);
                return;
            }
            waiting_.push_back(waiting);
        }
    }
    ~FullListeningSocket()
    {
        for (const int fd : waiting_) {
            close(fd);
        }
        close(listener_);
    }
    FullListeningSocket(const FullListeningSocket&) = delete;
    FullListeningSocket& operator=(const FullListeningSocket&) = delete;
    bool full() const { return full_; }

private:
    int listener_;
    std::vector<int> waiting_;
    bool full_ = false;
};

// A system bus that does not answer (its daemon stopped, or its queue full)
// costs the first gate's raise the broker's time at most, and no later raise
// asks again. A hang here would hold the meter's window for good.
TEST_F(WithPrivateBus, FrozenBusCostsTheFirstRaiseItsTimeOnlyAndIsNotAskedAgain)
{
    StartBroker();
    const fs::path fullSocket = dir.path() / "full-bus";
    FullListeningSocket full(fullSocket);
    ASSERT_TRUE(full.full());
    ASSERT_EQ(kill(daemon->pid(), SIGSTOP), 0);
    struct Row {
        const char* what;
        std::string address;
    };
    const std::vector<Row> rows = {
        {"a stopped bus daemon", address},
        {"a listening queue that is full", "unix:path=" + fullSocket.string()},
    };
    for (const Row& row : rows) {
        auto probe = Probe(kUnprivileged, {"DBUS_SYSTEM_BUS_ADDRESS=" + row.address}, 0, 0, 3);
        ASSERT_FALSE(probe["first_raise_ms"].empty()) << row.what << ": the probe hung";
        EXPECT_EQ(probe["mode"], "none") << row.what;
        EXPECT_EQ(probe["raised_nice"], "3") << row.what;
        // The broker's time, with room for a loaded machine; a hang never ends.
        EXPECT_LT(std::stoi(probe["first_raise_ms"]),
                  libport::realtime::PriorityBroker::kReplyTimeoutMs + 750)
            << row.what;
        EXPECT_LT(std::stoi(probe["raise_ms"]), libport::realtime::PriorityBroker::kReplyTimeoutMs / 2)
            << row.what << ": asked again";
    }
    kill(daemon->pid(), SIGCONT);
}

} // namespace
} // namespace tests
