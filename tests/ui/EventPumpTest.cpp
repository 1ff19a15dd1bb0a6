// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/loop/EventPump.h"
#include "meter/FrequencyGate.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/PostedInput.h"
#include "tests/ui/ScriptedPort.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <linux/io_uring.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

using Watch = ui::loop::EventPump::Watch;

/// What the rows make pending arrives at kPostAt; what they need set up from
/// inside a handler is set up by the pump of the pass just before.
constexpr int kPostAt = 100;
constexpr int kSetUpAt = kPostAt - 1;
constexpr QEvent::Type kChainedEvent = static_cast<QEvent::Type>(QEvent::User + 1);
constexpr QEvent::Type kRepaintingEvent = static_cast<QEvent::Type>(QEvent::User + 2);

/// A window that counts what reaches it.
class Target : public QPushButton {
public:
    Target() : QPushButton(QStringLiteral("target"))
    {
        resize(120, 40);
        QObject::connect(this, &QPushButton::clicked, [this] { ++clicks; });
    }
    int clicks = 0;
    int paints = 0;
    int closes = 0;
    int customEvents = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QPushButton::paintEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QPushButton::closeEvent(event);
    }
    void customEvent(QEvent* event) override
    {
        ++customEvents;
        // Work posted by a handler on the window's own thread.
        if (event->type() == kChainedEvent) {
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        } else if (event->type() == kRepaintingEvent) {
            update();
        }
    }
};

/// An eventfd: readable once written, until read.
class EventFd {
public:
    EventFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() { close(fd_); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void Write() const
    {
        const std::uint64_t one = 1;
        ASSERT_EQ(write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void Drain() const
    {
        std::uint64_t value = 0;
        // Whatever it read, the eventfd is drained; glibc's fortified read()
        // wants its result taken, which a cast to void does not do for GCC.
        [[maybe_unused]] const ssize_t drained = read(fd_, &value, sizeof value);
    }

private:
    int fd_;
};

/// Everything a row may make pending, and the tallies of what was handled.
struct World {
    Target target;
    int timerShots = 0;
    int notified = 0;
    bool idleRan = false;
    guint idleSource = 0;
    EventFd socket;
    std::unique_ptr<QSocketNotifier> notifier;
    /// Threads that act on this world: joined before it goes.
    std::vector<std::thread> helpers;

    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World()
    {
        for (std::thread& helper : helpers) {
            helper.join();
        }
        if (idleSource != 0 && !idleRan) {
            g_source_remove(idleSource); // it points at this world
        }
    }

    void WatchSocket()
    {
        notifier = std::make_unique<QSocketNotifier>(socket.fd(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            socket.Drain();
            ++notified;
        });
    }
};

void StartTimer(World& w)
{
    // Long enough not to fall due before the work arrives, however slowly a
    // loaded machine runs the passes in between.
    QTimer::singleShot(20, Qt::PreciseTimer, &w.target, [&w] { ++w.timerShots; });
}

void LetTimerFallDue(World&)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

gboolean RecordIdle(gpointer ran)
{
    *static_cast<bool*>(ran) = true;
    return G_SOURCE_REMOVE;
}

struct PendingRow {
    const char* name;
    /// Runs inside a handler during the gate, before the work arrives (a
    /// timer or a socket notifier is started by some handler in the program).
    std::function<void(World&)> setUp;
    /// Makes work pending inside the pass of sample kPostAt, from outside
    /// any handler: as the window system, another thread or the kernel does.
    std::function<void(World&)> arrive;
    /// Whether that work was done, read handledAfter samples later.
    std::function<bool(const World&)> handled;
    int handledAfter = 1;
    /// Seen only by a pump that watches descriptors.
    bool needsDescriptors = false;
    /// A GLib source of its own: Qt runs those only under its GLib dispatcher.
    bool needsGlibDispatcher = false;
};

void PrintTo(const PendingRow& row, std::ostream* out)
{
    *out << row.name;
}

const PendingRow kRows[] = {
    {"PostedEvent", nullptr,
     [](World& w) { QCoreApplication::postEvent(&w.target, new QEvent(QEvent::User)); },
     [](const World& w) { return w.target.customEvents == 1; }},
    {"Click", nullptr, [](World& w) { PostedInput::Click(w.target); },
     [](const World& w) { return w.target.clicks == 1; }},
    {"Repaint", nullptr, [](World& w) { w.target.update(); },
     [](const World& w) { return w.target.paints == 1; }},
    {"CloseRequest", nullptr, [](World& w) { PostedInput::Close(w.target); },
     [](const World& w) { return w.target.closes == 1 && !w.target.isVisible(); }},
    {"TimerFallenDue", StartTimer, LetTimerFallDue, [](const World& w) { return w.timerShots == 1; }},
    // Inside a timer's handler (the gate runs inside Timer1's) Qt marks timers
    // for idle priority, below posted events; they must not be left behind.
    {"TimerAndClickTogether", StartTimer,
     [](World& w) {
         LetTimerFallDue(w);
         PostedInput::Click(w.target);
     },
     [](const World& w) { return w.timerShots == 1 && w.target.clicks == 1; }},
    // Handlers on the window's thread post work of their own: it is handled
    // on the pass after theirs.
    {"PostedByAHandler", nullptr,
     [](World& w) { QCoreApplication::postEvent(&w.target, new QEvent(kChainedEvent)); },
     [](const World& w) { return w.target.customEvents == 2; }, 2},
    {"RepaintRequestedByAHandler", nullptr,
     [](World& w) { QCoreApplication::postEvent(&w.target, new QEvent(kRepaintingEvent)); },
     [](const World& w) { return w.target.customEvents == 1 && w.target.paints == 1; }, 2},
    {"PostedFromAnotherThread", nullptr,
     [](World& w) {
         std::thread([&w] { QCoreApplication::postEvent(&w.target, new QEvent(QEvent::User)); }).join();
     },
     [](const World& w) { return w.target.customEvents == 1; }},
    // The socket notifier of a D-Bus or accessibility connection, watched
    // since before the gate or started by a handler inside it.
    {"SocketReadable", nullptr, [](World& w) { w.socket.Write(); },
     [](const World& w) { return w.notified == 1; }, 1, true},
    {"SocketWatchedFromInsideTheGate", [](World& w) { w.WatchSocket(); }, [](World& w) { w.socket.Write(); },
     [](const World& w) { return w.notified == 1; }, 1, true},
    {"GlibSourceFromAnotherThread", nullptr,
     [](World& w) { std::thread([&w] { w.idleSource = g_idle_add(RecordIdle, &w.idleRan); }).join(); },
     [](const World& w) { return w.idleRan; }, 1, false, true},
};

bool RunUnderGlib()
{
    return qEnvironmentVariableIsEmpty("QT_NO_GLIB");
}

/// Asks the kernel itself, not through the code under test.
bool KernelAllowsIoUring()
{
    io_uring_params params{};
    const long fd = syscall(__NR_io_uring_setup, 1, &params);
    if (fd < 0) {
        return false;
    }
    close(static_cast<int>(fd));
    return true;
}

std::string NameOf(Watch watch)
{
    switch (watch) {
    case Watch::Ring:
        return "Ring";
    case Watch::AskGlib:
        return "AskGlib";
    case Watch::EveryPass:
        return "EveryPass";
    }
    return "?";
}

/// The pump asked for, or a skip where this run cannot give it (no GLib
/// dispatcher, io_uring refused): that way is tested by the run that can.
#define BUILD_PUMP_OR_SKIP(pump, wanted)                                                                     \
    ui::loop::EventPump pump(wanted);                                                                        \
    if ((pump).Watching() != (wanted)) {                                                                     \
        GTEST_SKIP() << NameOf(wanted) << " is not available in this run";                                   \
    }

const Watch kWatches[] = {Watch::Ring, Watch::AskGlib, Watch::EveryPass};

/// Shows the row's target past its first paint, and watches the socket from
/// the start where the row needs that.
void ShowTarget(World& w, const PendingRow& row)
{
    w.target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.target));
    QTest::qWait(20); // the first paint
    w.target.paints = 0;
    if (row.needsDescriptors && !row.setUp) {
        w.WatchSocket();
    }
}

class EventPumpIdle : public ::testing::TestWithParam<Watch> {};
using EventPumpIdleThenBusy = EventPumpIdle;

class EventPumpPending : public ::testing::TestWithParam<std::tuple<PendingRow, Watch>> {};

TEST_P(EventPumpPending, HandledBeforeTheNextSample)
{
    const auto& [row, wanted] = GetParam();
    BUILD_PUMP_OR_SKIP(pump, wanted);
    if (row.needsDescriptors && wanted == Watch::AskGlib) {
        GTEST_SKIP() << "GLib's prepare does not see descriptors";
    }
    if (row.needsGlibDispatcher && !RunUnderGlib()) {
        GTEST_SKIP() << "Qt's own dispatcher does not run GLib's sources";
    }
    World w;
    ASSERT_NO_FATAL_FAILURE(ShowTarget(w, row));

    ScriptedPort port;
    bool setUpInAHandler = false;
    bool arrivedUnhandled = false;
    bool handledInTime = false;
    port.atSample = [&](int n) {
        if (n == kSetUpAt && row.setUp) {
            QMetaObject::invokeMethod(
                &w.target,
                [&] {
                    row.setUp(w);
                    setUpInAHandler = true;
                },
                Qt::QueuedConnection);
        } else if (n == kPostAt) {
            row.arrive(w);
            arrivedUnhandled = !row.handled(w);
        } else if (n == kPostAt + row.handledAfter) {
            handledInTime = row.handled(w);
        }
    };
    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });

    EXPECT_EQ(setUpInAHandler, static_cast<bool>(row.setUp));
    EXPECT_TRUE(arrivedUnhandled) << "the work must wait for the pump";
    EXPECT_TRUE(handledInTime);
}

INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpPending,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kWatches)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    NameOf(std::get<1>(test.param));
                         });

// The program keeps one pump for all its gates; between them the window's
// event loop runs and may start watching more (here a socket notifier).
TEST_P(EventPumpIdleThenBusy, SeesWhatTheEventLoopChangedBetweenGates)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    if (GetParam() == Watch::AskGlib) {
        GTEST_SKIP() << "GLib's prepare does not see descriptors";
    }
    ScriptedPort port;
    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });
    World w;
    w.WatchSocket();
    QTest::qWait(5);

    bool handledAtNextSample = false;
    port.atSample = [&](int n) {
        if (n == kPostAt) {
            w.socket.Write();
        } else if (n == kPostAt + 1) {
            handledAtNextSample = w.notified == 1;
        }
    };
    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });
    EXPECT_TRUE(handledAtNextSample);
}

// A gate run outside any handler (as the benchmarks run it) has no outer
// loop iteration owning GLib's context. GLib wakes the context's descriptor
// for a source another thread attaches when some thread owns the context
// (and, as measured with GLib 2.74, even when none does); the pump owns it.
TEST_P(EventPumpIdleThenBusy, SeesAnotherThreadsSourceOutsideAnyHandler)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    if (!RunUnderGlib()) {
        GTEST_SKIP() << "Qt's own dispatcher does not run GLib's sources";
    }
    World w;
    ScriptedPort port;
    bool handledAtNextSample = false;
    port.atSample = [&](int n) {
        if (n == kPostAt) {
            std::thread([&w] { w.idleSource = g_idle_add(RecordIdle, &w.idleRan); }).join();
        } else if (n == kPostAt + 1) {
            handledAtNextSample = w.idleRan;
        }
    };
    meter::FrequencyGate(port).Measure(pump);
    EXPECT_TRUE(handledAtNextSample);
}

TEST(EventPump, TakesTheBestWayAvailableOnce)
{
    const Watch best = !RunUnderGlib()         ? Watch::EveryPass
                       : KernelAllowsIoUring() ? Watch::Ring
                                               : Watch::AskGlib;
    EXPECT_EQ(ui::loop::EventPump().Watching(), best);
    EXPECT_EQ(ui::loop::EventPump(Watch::AskGlib).Watching(),
              RunUnderGlib() ? Watch::AskGlib : Watch::EveryPass);
    EXPECT_EQ(ui::loop::EventPump(Watch::EveryPass).Watching(), Watch::EveryPass);
    EXPECT_EQ(QThread::currentThread()->eventDispatcher()->inherits("QEventDispatcherGlib"), RunUnderGlib());
}

TEST_P(EventPumpIdle, HandsOverToQtOnlyWhenEveryPassAsks)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    ScriptedPort port;
    int dispatches = 0;
    QObject context;
    QObject::connect(QThread::currentThread()->eventDispatcher(), &QAbstractEventDispatcher::awake, &context,
                     [&dispatches] { ++dispatches; });

    // Counted from the first sample to the last: the pumps of 999 passes.
    int dispatchesInGate = -1;
    port.atSample = [&](int n) {
        if (n == 1) {
            dispatches = 0;
        } else if (n == 1000) {
            dispatchesInGate = dispatches;
        }
    };

    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });

    if (pump.Watching() == Watch::EveryPass) {
        EXPECT_EQ(dispatchesInGate, 999) << "one processEvents() a pass";
    } else {
        EXPECT_EQ(dispatchesInGate, 0) << "nothing was pending, so nothing was dispatched";
    }
}

// Wait: a gate that need not sample sleeps on the event loop. What is
// pending when it starts, or arrives while it sleeps, is handled at once.

/// Generous: a Wait that is not woken ends here, which the tests tell apart.
constexpr std::int32_t kLongWaitMs = 20000;

class EventPumpWaitPending : public EventPumpPending {};

TEST_P(EventPumpWaitPending, HandledByTheNextWaitWhichThenReturns)
{
    const auto& [row, wanted] = GetParam();
    BUILD_PUMP_OR_SKIP(pump, wanted);
    if (row.needsGlibDispatcher && !RunUnderGlib()) {
        GTEST_SKIP() << "Qt's own dispatcher does not run GLib's sources";
    }
    World w;
    ASSERT_NO_FATAL_FAILURE(ShowTarget(w, row));
    bool handled = false;
    int waits = 0;
    QElapsedTimer elapsed;
    GateRunner::FromTimer([&] {
        pump(); // a gate that sampled before leaves the pump armed
        if (row.setUp) {
            QMetaObject::invokeMethod(
                &w.target, [&] { row.setUp(w); }, Qt::QueuedConnection);
            pump.Wait(kLongWaitMs);
        }
        row.arrive(w);
        ASSERT_FALSE(row.handled(w)) << "the work must wait for the pump";
        elapsed.start();
        while (!handled && waits < row.handledAfter) {
            pump.Wait(kLongWaitMs);
            ++waits;
            handled = row.handled(w);
        }
    });

    EXPECT_TRUE(handled);
    EXPECT_LT(elapsed.elapsed(), kLongWaitMs) << "a wait ran to its end instead of waking";
}

INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpWaitPending,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kWatches)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    NameOf(std::get<1>(test.param));
                         });

/// Sources that wake a sleeping Wait from outside the window's thread: another
/// thread, the kernel, a signal (as ReleaseOnOutsideEnd watches SIGTERM, SIGINT, SIGHUP).
struct WakeRow {
    const char* name;
    std::function<void(World&)> arrive;
    std::function<bool(const World&)> handled;
    bool needsGlibDispatcher = false;
};

void PrintTo(const WakeRow& row, std::ostream* out)
{
    *out << row.name;
}

int signalled = 0;

gboolean RecordSignal(gpointer)
{
    ++signalled;
    return G_SOURCE_CONTINUE;
}

/// Watches SIGUSR1 the way ReleaseOnOutsideEnd watches the end signals under each
/// dispatcher: GLib's signal source, or a handler writing to a descriptor
/// that a socket notifier watches.
class SignalWatch {
public:
    explicit SignalWatch(World& w) : world_(w)
    {
        signalled = 0;
        if (RunUnderGlib()) {
            source_ = g_unix_signal_add(SIGUSR1, &RecordSignal, nullptr);
            return;
        }
        writeEnd = w.socket.fd();
        w.WatchSocket();
        struct sigaction handler {};
        handler.sa_handler = [](int) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(writeEnd, &one, sizeof one);
        };
        sigemptyset(&handler.sa_mask);
        sigaction(SIGUSR1, &handler, &former_);
    }
    ~SignalWatch()
    {
        if (source_ != 0) {
            g_source_remove(source_);
        } else {
            sigaction(SIGUSR1, &former_, nullptr);
        }
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    bool Handled() const { return signalled == 1 || world_.notified == 1; }

private:
    static inline int writeEnd = -1;
    World& world_;
    guint source_ = 0;
    struct sigaction former_ {};
};

/// Runs `act` on a thread of `world`'s own once the window's thread is asleep
/// in a Wait; the world waits for it before it goes, whenever the Wait ended.
void SoonFromAnotherThread(World& world, std::function<void()> act)
{
    world.helpers.emplace_back([act = std::move(act)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        act();
    });
}

/// Runs `act` on a thread of its own once the window's thread is asleep in a
/// Wait; `act` must touch nothing that the test owns.
void SoonFromAnotherThread(std::function<void()> act)
{
    std::thread([act = std::move(act)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        act();
    }).detach();
}

const WakeRow kWakeRows[] = {
    {"PostedEvent",
     [](World& w) {
         SoonFromAnotherThread(w, [&w] { QCoreApplication::postEvent(&w.target, new QEvent(QEvent::User)); });
     },
     [](const World& w) { return w.target.customEvents == 1; }},
    {"SocketReadable",
     [](World& w) {
         w.WatchSocket();
         SoonFromAnotherThread(w, [&w] { w.socket.Write(); });
     },
     [](const World& w) { return w.notified == 1; }},
    {"GlibSource",
     [](World& w) { SoonFromAnotherThread(w, [&w] { w.idleSource = g_idle_add(RecordIdle, &w.idleRan); }); },
     [](const World& w) { return w.idleRan; }, true},
};

class EventPumpWaitWakes : public ::testing::TestWithParam<std::tuple<WakeRow, Watch>> {};

TEST_P(EventPumpWaitWakes, WhenWorkArrivesWhileItSleeps)
{
    const auto& [row, wanted] = GetParam();
    BUILD_PUMP_OR_SKIP(pump, wanted);
    if (row.needsGlibDispatcher && !RunUnderGlib()) {
        GTEST_SKIP() << "Qt's own dispatcher does not run GLib's sources";
    }
    World w;
    row.arrive(w);
    QElapsedTimer elapsed;
    elapsed.start();
    GateRunner::FromTimer([&] { pump.Wait(kLongWaitMs); });

    EXPECT_TRUE(row.handled(w));
    EXPECT_LT(elapsed.elapsed(), kLongWaitMs);
}

TEST_P(EventPumpIdle, WaitWakesWhenASignalComes)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    World w;
    SignalWatch watch(w);
    SoonFromAnotherThread([] { kill(getpid(), SIGUSR1); });
    QElapsedTimer elapsed;
    elapsed.start();
    GateRunner::FromTimer([&] {
        // The signal may interrupt the descriptor's notifier first: a gate
        // waits again until its time is up.
        for (int wait = 0; wait < 2 && !watch.Handled(); ++wait) {
            pump.Wait(kLongWaitMs);
        }
    });

    EXPECT_TRUE(watch.Handled());
    EXPECT_LT(elapsed.elapsed(), kLongWaitMs);
}

INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpWaitWakes,
                         ::testing::Combine(::testing::ValuesIn(kWakeRows), ::testing::ValuesIn(kWatches)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    NameOf(std::get<1>(test.param));
                         });

TEST_P(EventPumpIdle, WaitSleepsThroughToItsEndWhenNothingComes)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    int wakes = 0;
    QObject context;
    QObject::connect(QThread::currentThread()->eventDispatcher(), &QAbstractEventDispatcher::awake, &context,
                     [&wakes] { ++wakes; });
    QElapsedTimer elapsed;
    GateRunner::FromTimer([&] {
        pump();
        wakes = 0;
        elapsed.start();
        pump.Wait(100);
    });

    // Returns at its end, not before: nothing came.
    EXPECT_GE(elapsed.nsecsElapsed(), 99'000'000);
    // A loop that polled instead of sleeping would wake thousands of times.
    EXPECT_LE(wakes, 5);
}

TEST_P(EventPumpIdle, WaitOfNoTimeOnlyHandlesWhatIsPending)
{
    BUILD_PUMP_OR_SKIP(pump, GetParam());
    World w;
    QCoreApplication::postEvent(&w.target, new QEvent(QEvent::User));
    QElapsedTimer elapsed;
    GateRunner::FromTimer([&] {
        elapsed.start();
        pump.Wait(0);
    });

    EXPECT_EQ(w.target.customEvents, 1);
    EXPECT_LT(elapsed.elapsed(), kLongWaitMs);
}

INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpIdle, ::testing::ValuesIn(kWatches),
                         [](const auto& test) { return NameOf(test.param); });
INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpIdleThenBusy, ::testing::ValuesIn(kWatches),
                         [](const auto& test) { return NameOf(test.param); });

} // namespace
} // namespace tests
