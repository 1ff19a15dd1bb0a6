// SPDX-License-Identifier: GPL-3.0-or-later
// plostera-pump-probe: what each way of the gate's event pump costs and how
// soon it hands work over, in a live window on the simulated Port library.
// A probe for people and for scripts/bench.sh; nothing is asserted.
//
//   plostera-pump-probe rates           passes/s and the longest pass of a
//                                       gate, for each pump and for none
//   plostera-pump-probe latency G       3 x G gates, each pump in turn, while
//                                       another thread sends X button events
//                                       (through an xdotool process, X11 only)
//                                       and socket notifier wake-ups at random
//                                       moments: microseconds from the send
//                                       to the handler
//
// Lines: "rate pump=P passes_per_s=R longest_pass_us=L" and
// "latency pump=P source=xbutton|socket us=U" (U = -1: the handler did not
// run inside the gate the event was sent in).
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"
#include "ui/loop/EventPump.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Watch = ui::loop::EventPump::Watch;

constexpr std::array kWatches{Watch::Ring, Watch::AskGlib, Watch::EveryPass};

const char* NameOf(Watch watch)
{
    switch (watch) {
    case Watch::Ring:
        return "ring";
    case Watch::AskGlib:
        return "ask-glib";
    case Watch::EveryPass:
        return "every-pass";
    }
    return "?";
}

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------------ rates

struct Rate {
    long passes = 0;
    double seconds = 0;
    double longestPassUs = 0;
};

// The gate's loop with a pass timer around it; the pass includes the timer.
Rate RunGate(binding::PortLibrary& library, const std::function<void()>& pump)
{
    Rate rate;
    library.REALTIME(-1);
    library.TIMEINIT();
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (library.TIMEREAD() < meter::FrequencyGate::kGateMs) {
        static_cast<void>(library.CTS());
        pump();
        const Clock::time_point now = Clock::now();
        rate.longestPassUs =
            std::max(rate.longestPassUs, std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
        ++rate.passes;
    }
    library.REALTIME(0);
    rate.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return rate;
}

void PrintRate(const char* name, const Rate& rate)
{
    std::printf("rate pump=%s passes_per_s=%.0f longest_pass_us=%.1f\n", name,
                static_cast<double>(rate.passes) / rate.seconds, rate.longestPassUs);
}

int Rates()
{
    binding::Module1 library;
    QWidget window;
    window.resize(200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    for (int round = 0; round < 3; ++round) {
        for (const Watch watch : kWatches) {
            ui::loop::EventPump pump(watch);
            PrintRate(NameOf(pump.Watching()), RunGate(library, [&pump] { pump(); }));
        }
        PrintRate("none", RunGate(library, [] {}));
    }
    return 0;
}

// ---------------------------------------------------------------- latency

/// An xdotool process reading commands from a pipe, one a line, each run as
/// it arrives: the button events it sends are real X input to the window.
class Xdotool {
public:
    Xdotool()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char name[] = "xdotool";
        char readStdin[] = "-";
        char* argv[] = {name, readStdin, nullptr};
        if (posix_spawnp(&pid_, "xdotool", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        input_ = fds[1];
    }
    ~Xdotool()
    {
        close(input_); // xdotool ends at the end of its input
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    Xdotool(const Xdotool&) = delete;
    Xdotool& operator=(const Xdotool&) = delete;

    bool Send(const std::string& line) const
    {
        const std::string text = line + "\n";
        return pid_ > 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

/// Gates run back to back, each with the next pump in turn, so the load of
/// a shared machine falls on all of them alike.
struct GateInTurn {
    std::atomic<int> number{-1}; ///< -1 between gates
    std::array<Watch, 3> watchOf{};
};

/// Where a handler notes when it ran, for a sender on another thread.
struct Arrival {
    std::atomic<std::int64_t> at{0};
    std::atomic<int> gate{-1};
    const GateInTurn* gates = nullptr;
    void Note()
    {
        gate.store(gates->number.load());
        at.store(NowNs());
    }
};

/// Sends one event at a random moment inside a gate and waits for its
/// handler. Prints the microseconds from the send to the handler, or -1 when
/// the handler did not run inside the gate the event was sent in.
void Measure(const char* source, Arrival& arrival, GateInTurn& gates, const std::function<void()>& send,
             std::mt19937& random)
{
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution(2000, 20000)(random)));
    arrival.at.store(0);
    const int gate = gates.number.load();
    if (gate < 0) {
        return; // between gates: the window's own event loop would answer it
    }
    const std::int64_t sent = NowNs();
    send();
    // Until it is handled or its gate is over; then a little longer, so a
    // late handler does not count for the next event.
    const auto waitFor = [&arrival](auto&& goOn) {
        while (arrival.at.load() == 0 && goOn()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    waitFor([&] { return gates.number.load() == gate; });
    const std::int64_t giveUp = NowNs() + 200'000'000;
    waitFor([&] { return NowNs() < giveUp; });
    const std::int64_t at = arrival.at.load();
    const bool inThatGate = at != 0 && arrival.gate.load() == gate;
    std::printf("latency pump=%s source=%s us=%.1f\n",
                NameOf(gates.watchOf[static_cast<std::size_t>(gate) % 3]), source,
                inThatGate ? static_cast<double>(at - sent) / 1000.0 : -1.0);
    std::fflush(stdout);
}

int Latency(int gatesPerPump)
{
    binding::Module1 library;
    meter::FrequencyGate gate(library);
    QPushButton target(QStringLiteral("target"));
    target.setGeometry(0, 0, 200, 100);
    target.show();
    if (!QTest::qWaitForWindowExposed(&target)) {
        return 1;
    }
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    Xdotool xdotool;
    if (x11) {
        xdotool.Send("mousemove --window " + std::to_string(target.winId()) + " 100 50");
        QTest::qWait(200);
    }
    GateInTurn gates;
    Arrival button;
    button.gates = &gates;
    QObject::connect(&target, &QPushButton::pressed, [&button] { button.Note(); });
    QObject::connect(&target, &QPushButton::released, [&button] { button.Note(); });
    Arrival socket;
    socket.gates = &gates;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    QSocketNotifier notifier(wake, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&socket, wake] {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t drained = read(wake, &value, sizeof value); // fortified: taken
        socket.Note();
    });

    std::array<std::unique_ptr<ui::loop::EventPump>, 3> pumps;
    for (std::size_t i = 0; i < kWatches.size(); ++i) {
        pumps[i] = std::make_unique<ui::loop::EventPump>(kWatches[i]);
        gates.watchOf[i] = pumps[i]->Watching();
    }
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::mt19937 random(1);
        const std::uint64_t one = 1;
        while (!done) {
            if (x11) {
                for (const char* line : {"mousedown 1", "mouseup 1"}) {
                    Measure(
                        "xbutton", button, gates, [&] { xdotool.Send(line); }, random);
                }
            }
            Measure(
                "socket", socket, gates,
                [&] { [[maybe_unused]] const ssize_t sent = write(wake, &one, sizeof one); }, random);
        }
    });
    // Each gate from a timer's handler, as Timer1 runs them.
    for (int n = 0; n < gatesPerPump * 3; ++n) {
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, [&] {
            gates.number = n;
            static_cast<void>(gate.Measure(*pumps[static_cast<std::size_t>(n) % 3]));
            gates.number = -1;
            loop.quit();
        });
        loop.exec();
    }
    done = true;
    sender.join();
    close(wake);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: plostera-pump-probe rates\n"
                         "       plostera-pump-probe latency GATES_PER_PUMP\n");
    return 2;
}

} // namespace
} // namespace bench

int main(int argc, char** argv)
{
    // The pumps run inside sampling gates: the simulated ports must not count.
    setenv("PORT_SIM_COUNT", "off", 1);
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args[1] == QStringLiteral("rates")) {
        return bench::Rates();
    }
    if (args.size() == 3 && args[1] == QStringLiteral("latency")) {
        return bench::Latency(args[2].toInt());
    }
    return bench::Usage();
}
