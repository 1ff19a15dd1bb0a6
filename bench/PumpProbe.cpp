// plostera-pump-probe: what each way of the gate's event pump costs and how
// soon it hands work over, in a live window on the simulated Port library.
// A probe for people and for scripts/bench.sh; nothing is asserted.
//
//   plostera-pump-probe rates           passes/s and the longest pass of a
//                                       gate, for each pump and for none
//   plostera-pump-probe latency N       N X button events (sent by an xdotool
//                                       process, X11 only) and N socket
//                                       notifier wake-ups during gates, for
//                                       each pump: microseconds from the send
//                                       to the handler
//
// Lines: "rate pump=P passes_per_s=R longest_pass_us=L" and
// "latency pump=P source=xbutton|socket us=U".
#include "meter/FrequencyGate.h"
#include "port/Module1.h"
#include "ui/EventPump.h"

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
#include <functional>
#include <optional>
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
using Watch = ui::EventPump::Watch;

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
Rate RunGate(port::PortLibrary& library, const std::function<void()>& pump)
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
        rate.longestPassUs = std::max(rate.longestPassUs, std::chrono::duration<double, std::micro>(now - last).count());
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
    port::Module1 library;
    QWidget window;
    window.resize(200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    for (int round = 0; round < 3; ++round) {
        for (const Watch watch : kWatches) {
            ui::EventPump pump(watch);
            PrintRate(NameOf(pump.watch()), RunGate(library, [&pump] { pump(); }));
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

/// Where a handler notes when it ran, for a sender on another thread.
struct Arrival {
    std::atomic<std::int64_t> at{0};
    std::atomic<bool> inGate{false};
    void Note() { at.store(NowNs()); }
};

/// Sends one event at a random moment and waits for its handler; the
/// latency in microseconds, if the handler ran inside a gate in time.
std::optional<double> Measure(Arrival& arrival, const std::function<void()>& send, std::mt19937& random)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(2000, 20000)(random)));
    arrival.at.store(0);
    const std::int64_t sent = NowNs();
    send();
    const std::int64_t giveUp = sent + 1'000'000'000;
    while (arrival.at.load() == 0 && NowNs() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::int64_t at = arrival.at.load();
    if (at == 0 || !arrival.inGate.load()) {
        return std::nullopt;
    }
    return static_cast<double>(at - sent) / 1000.0;
}

int Latency(int samples)
{
    port::Module1 library;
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
    Arrival button;
    QObject::connect(&target, &QPushButton::pressed, [&button] { button.Note(); });
    QObject::connect(&target, &QPushButton::released, [&button] { button.Note(); });
    Arrival socket;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    QSocketNotifier notifier(wake, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&socket, wake] {
        std::uint64_t value = 0;
        static_cast<void>(read(wake, &value, sizeof value));
        socket.Note();
    });

    for (const Watch watch : kWatches) {
        ui::EventPump pump(watch);
        std::atomic<bool> done{false};
        std::thread sender([&] {
            std::mt19937 random(1);
            const std::uint64_t one = 1;
            for (int i = 0; i < samples; ++i) {
                if (x11) {
                    for (const char* line : {"mousedown 1", "mouseup 1"}) {
                        if (auto us = Measure(button, [&] { xdotool.Send(line); }, random)) {
                            std::printf("latency pump=%s source=xbutton us=%.1f\n", NameOf(pump.watch()), *us);
                        }
                    }
                }
                if (auto us = Measure(socket, [&] { static_cast<void>(write(wake, &one, sizeof one)); }, random)) {
                    std::printf("latency pump=%s source=socket us=%.1f\n", NameOf(pump.watch()), *us);
                }
                std::fflush(stdout);
            }
            done = true;
        });
        // Gates back to back, run from a timer's handler as Timer1 runs them;
        // what arrives between two gates is not counted.
        while (!done) {
            QEventLoop loop;
            QTimer::singleShot(1, Qt::PreciseTimer, &loop, [&] {
                button.inGate = socket.inGate = true;
                static_cast<void>(gate.Measure(pump));
                button.inGate = socket.inGate = false;
                loop.quit();
            });
            loop.exec();
        }
        sender.join();
    }
    close(wake);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: plostera-pump-probe rates\n"
                         "       plostera-pump-probe latency SAMPLES\n");
    return 2;
}

} // namespace
} // namespace bench

int main(int argc, char** argv)
{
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
