// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the meter's own window on the simulated library and prints what it
// reads, one line per gate, for scripts/bench.sh and scripts/soak.sh:
//
//   plostera-probe sweep GATES HZ...   GATES gates back to back at each HZ
//   plostera-probe soak HZ SECONDS     the window's own timer for SECONDS
//
// Each line: "reading hz=F count=N passes=P rss_kb=R marked=M" (count -1
// when the caption is not a reading; M 1 when the reading is marked).
#include "bench/LiveWindow.h"
#include "bench/ResidentMemory.h"
#include "bench/SimTrace.h"
#include "meter/FrequencyGate.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

// " 440 Hz" -> 440.
long CountOf(const QString& reading)
{
    const QString trimmed = reading.trimmed();
    if (!trimmed.endsWith(QStringLiteral(" Hz"))) {
        return -1;
    }
    bool ok = false;
    const long count = trimmed.chopped(3).toLong(&ok);
    return ok ? count : -1;
}

void PrintReading(long hz, const LiveWindow& live, SimTrace& trace)
{
    const auto passes = trace.NextGatePasses();
    std::printf("reading hz=%ld count=%ld passes=%lld rss_kb=%ld marked=%d\n", hz, CountOf(live.Reading()),
                static_cast<long long>(passes.value_or(-1)), ResidentKb(), live.ReadingMarked() ? 1 : 0);
    std::fflush(stdout);
}

int Sweep(int gates, const std::vector<long>& frequencies)
{
    SimTrace trace("/tmp/plostera-probe-" + std::to_string(getpid()) + ".trace");
    LiveWindow live;
    for (const long hz : frequencies) {
        live.Tune(hz);
        trace.NextGatePasses();
        for (int gate = 0; gate < gates; ++gate) {
            live.RunGate();
            PrintReading(hz, live, trace);
        }
    }
    return 0;
}

int Soak(long hz, int seconds)
{
    SimTrace trace("/tmp/plostera-soak-" + std::to_string(getpid()) + ".trace");
    LiveWindow live;
    live.Tune(hz);
    trace.NextGatePasses();
    // Ends after a reading, never inside a gate: quitting closes the window,
    // and a close inside a gate releases the port under it.
    const long gates = std::max(1L, seconds * 1000L / meter::FrequencyGate::kCadenceMs);
    long done = 0;
    live.RunOnTimer([hz, &live, &trace, &done, gates](const QString&) {
        PrintReading(hz, live, trace);
        if (++done == gates) {
            QCoreApplication::quit();
        }
    });
    return QApplication::exec();
}

int Usage()
{
    std::fprintf(stderr, "usage: plostera-probe sweep GATES HZ...\n"
                         "       plostera-probe soak HZ SECONDS\n");
    return 2;
}

} // namespace
} // namespace bench

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args[1] == QStringLiteral("sweep")) {
        std::vector<long> frequencies;
        for (qsizetype i = 3; i < args.size(); ++i) {
            frequencies.push_back(args[i].toLong());
        }
        return bench::Sweep(args[2].toInt(), frequencies);
    }
    if (args.size() == 4 && args[1] == QStringLiteral("soak")) {
        return bench::Soak(args[2].toLong(), args[3].toInt());
    }
    return bench::Usage();
}
