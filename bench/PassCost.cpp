// Passes per second of the gate's loop: (a) TIMEREAD + CTS through Module1
// with nothing else, (b) the window's own gate with its event pump while the
// window is shown and nobody touches it. Their ratio is what the pump costs.
#include "bench/LiveWindow.h"
#include "bench/SimTrace.h"
#include "meter/FrequencyGate.h"
#include "port/Module1.h"
#include "ui/EventPump.h"

#include <QApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {
namespace {

constexpr port::ElapsedMs kGateMs = 1000;
constexpr int kGates = 5;

using Clock = std::chrono::steady_clock;

struct PassTally {
    std::int64_t passes = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? static_cast<double>(passes) / seconds : 0; }
};

struct Session {
    SimTrace trace{"/tmp/plostera-bench-" + std::to_string(getpid()) + ".trace"};
    LiveWindow window;
    PassTally bare;
    PassTally gate;
    PassTally sparse;
};
std::unique_ptr<Session> session;

std::int64_t PassesOfLastGate()
{
    auto passes = session->trace.NextGatePasses();
    if (!passes) {
        throw std::runtime_error("no REALTIME 0 line in the trace: is the simulated library loaded?");
    }
    return *passes;
}

void Record(benchmark::State& state, PassTally& tally, std::int64_t passes, double seconds)
{
    state.SetIterationTime(seconds);
    tally.passes += passes;
    tally.seconds += seconds;
    state.counters["passes/s"] = tally.PerSecond();
    state.counters["ns/pass"] = 1e9 / tally.PerSecond();
}

// The gate's loop without the pump, through the same PortLibrary interface
// and with real-time mode bracketing it as in the gate.
void BareLoop(benchmark::State& state)
{
    port::Module1 module1;
    port::PortLibrary& library = module1;
    port::ElapsedMs longestStall = 0;
    port::ElapsedMs longestStallEnd = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        library.REALTIME(-1);
        library.TIMEINIT();
        std::int32_t count = 0;
        port::LineSample previous = 0;
        port::ElapsedMs last = 0;
        port::ElapsedMs now = 0;
        port::ElapsedMs stall = 0;
        port::ElapsedMs stallEnd = 0;
        while ((now = library.TIMEREAD()) < kGateMs) {
            // The longest step of the clock between two passes: time the
            // thread was not running, and samples it did not take.
            if (now - last > stall) {
                stall = now - last;
                stallEnd = now;
            }
            last = now;
            const port::LineSample sample = library.CTS();
            count += sample > previous ? 1 : 0;
            previous = sample;
        }
        library.REALTIME(0);
        const std::chrono::duration<double> took = Clock::now() - start;
        benchmark::DoNotOptimize(count);
        Record(state, session->bare, PassesOfLastGate(), took.count());
        if (stall >= longestStall) {
            longestStall = stall;
            longestStallEnd = stallEnd;
        }
    }
    state.counters["longest_stall_ms"] = longestStall;
    // Where in the gate it ended: a fixed place points at the scheduler's
    // budget for normal tasks, a wandering one at other causes.
    state.counters["stall_end_ms"] = longestStallEnd;
}

// One gate of the shown window, run by its timer handler; only the handler
// is timed, not the repaint after it.
void GateInWindow(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        session->window.Window().Timer1Timer();
        const std::chrono::duration<double> took = Clock::now() - start;
        QCoreApplication::processEvents();
        Record(state, session->gate, PassesOfLastGate(), took.count());
    }
    state.SetLabel(session->window.Reading().toStdString());
}

// Not the program: the same gate and pump, but the pump asked on every
// fourth pass only. The figure behind the change proposed for the pump.
void GateAskingEveryFourthPass(benchmark::State& state)
{
    port::Module1 module1;
    meter::FrequencyGate gate(module1);
    const ui::EventPump pump;
    unsigned passes = 0;
    const auto everyFourth = [&pump, &passes] {
        if ((++passes & 3U) == 0) {
            pump();
        }
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(gate.Measure(everyFourth));
        const std::chrono::duration<double> took = Clock::now() - start;
        Record(state, session->sparse, PassesOfLastGate(), took.count());
    }
}

// One call of the pump with nothing pending.
void IdlePump(benchmark::State& state)
{
    const ui::EventPump pump;
    state.SetLabel(pump.AsksGlib() ? "asks GLib first" : "processEvents every call");
    for (auto _ : state) {
        pump();
    }
}

} // namespace
} // namespace bench

BENCHMARK(bench::BareLoop)->Iterations(bench::kGates)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench::GateInWindow)->Iterations(bench::kGates)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench::IdlePump);
BENCHMARK(bench::GateAskingEveryFourthPass)
    ->Iterations(bench::kGates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    bench::session = std::make_unique<bench::Session>();
    std::printf("platform %s\n", QGuiApplication::platformName().toUtf8().constData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double bare = bench::session->bare.PerSecond();
    const double gate = bench::session->gate.PerSecond();
    const double sparse = bench::session->sparse.PerSecond();
    if (bare > 0 && gate > 0) {
        std::printf("passes/s bare %.0f gate %.0f ratio %.3f (goal >= 0.25)\n", bare, gate, gate / bare);
    }
    if (bare > 0 && sparse > 0) {
        std::printf("passes/s pump asked every 4th pass %.0f ratio %.3f\n", sparse, sparse / bare);
    }
    // The window goes before the application.
    bench::session.reset();
    return 0;
}
