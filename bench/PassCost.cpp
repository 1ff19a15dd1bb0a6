// SPDX-License-Identifier: GPL-3.0-or-later
// Passes per second of the gate's loop: (a) TIMEREAD + CTS through Module1
// with nothing else, (b) the window's own gate with its event pump while the
// window is shown and nobody touches it. Their ratio is what the pump costs.
// For comparison, the same gate with each of the pump's other ways.
#include "bench/LiveWindow.h"
#include "bench/SimTrace.h"
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"
#include "ui/loop/EventPump.h"

#include <QApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {
namespace {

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
    PassTally askGlib;
    PassTally everyPass;
};

using Watch = ui::loop::EventPump::Watch;

const char* NameOf(Watch watch)
{
    switch (watch) {
    case Watch::Ring:
        return "ring";
    case Watch::AskGlib:
        return "asks GLib every pass";
    case Watch::EveryPass:
        return "processEvents every pass";
    }
    return "?";
}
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
    binding::Module1 module1;
    binding::PortLibrary& library = module1;
    binding::ElapsedMs longestStall = 0;
    binding::ElapsedMs longestStallEnd = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        library.REALTIME(-1);
        library.TIMEINIT();
        std::int32_t count = 0;
        binding::LineSample previous = 0;
        binding::ElapsedMs last = 0;
        binding::ElapsedMs now = 0;
        binding::ElapsedMs stall = 0;
        binding::ElapsedMs stallEnd = 0;
        while ((now = library.TIMEREAD()) < meter::FrequencyGate::kGateMs) {
            // The longest step of the clock between two passes: time the
            // thread was not running, and samples it did not take.
            if (now - last > stall) {
                stall = now - last;
                stallEnd = now;
            }
            last = now;
            const binding::LineSample sample = library.CTS();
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

// Not the program: the same gate with a pump that watches another way, in
// the same shown window.
void GateWithPump(benchmark::State& state)
{
    binding::Module1 module1;
    meter::FrequencyGate gate(module1);
    ui::loop::EventPump pump(static_cast<Watch>(state.range(0)));
    PassTally& tally = pump.Watching() == Watch::AskGlib ? session->askGlib : session->everyPass;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(gate.Measure(pump));
        const std::chrono::duration<double> took = Clock::now() - start;
        Record(state, tally, PassesOfLastGate(), took.count());
    }
    state.SetLabel(NameOf(pump.Watching()));
}

// One call of the pump with nothing pending, for each way.
void IdlePump(benchmark::State& state)
{
    ui::loop::EventPump pump(static_cast<Watch>(state.range(0)));
    state.SetLabel(NameOf(pump.Watching()));
    for (auto _ : state) {
        pump();
    }
}

} // namespace
} // namespace bench

BENCHMARK(bench::BareLoop)->Iterations(bench::kGates)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench::GateInWindow)->Iterations(bench::kGates)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench::GateWithPump)
    ->Arg(static_cast<int>(bench::Watch::AskGlib))
    ->Arg(static_cast<int>(bench::Watch::EveryPass))
    ->Iterations(bench::kGates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench::IdlePump)
    ->Arg(static_cast<int>(bench::Watch::Ring))
    ->Arg(static_cast<int>(bench::Watch::AskGlib))
    ->Arg(static_cast<int>(bench::Watch::EveryPass));

int main(int argc, char** argv)
{
    // The pass cost is the sampling gate's: the simulated ports must not count.
    setenv("PORT_SIM_COUNT", "off", 1);
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    bench::session = std::make_unique<bench::Session>();
    std::printf("platform %s\n", QGuiApplication::platformName().toUtf8().constData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double bare = bench::session->bare.PerSecond();
    const double gate = bench::session->gate.PerSecond();
    if (bare > 0) {
        std::printf("passes/s bare %.0f; window's gate (pump: %s) %.0f ratio %.3f (goal >= 0.7); "
                    "asking GLib %.3f; processEvents every pass %.3f\n",
                    bare, bench::NameOf(ui::loop::EventPump().Watching()), gate, gate / bare,
                    bench::session->askGlib.PerSecond() / bare, bench::session->everyPass.PerSecond() / bare);
    }
    // The window goes before the application.
    bench::session.reset();
    return 0;
}
