// SPDX-License-Identifier: GPL-3.0-or-later
// The precise frequency of the program's gate on the simulated library, at
// the programs' own cadence (a gate every 1.5 s), for scripts/bench.sh:
//
//   plostera-precise-probe GATES counted|sampled HZ...
//
// One line per frequency: the gates run, how many gave a precise value, how
// many of those from the second gate on (the third for a signal slower than
// a rise per gate) lie within the goal's tolerance (±0.001 Hz counted,
// ±0.01 Hz sampled) and within their own stated uncertainty, the largest
// error, and the median uncertainty.
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

struct IdlePump {
    void operator()() {}
    void Wait(std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

struct Row {
    int gates = 0;
    int judged = 0;
    int precise = 0;
    int within = 0;
    int covered = 0;
    double largestError = 0;
    std::vector<double> uncertainties;
};

Row Measure(const std::string& hzText, bool counted, int gates)
{
    setenv("PORT_SIM_HZ_COM1", hzText.c_str(), 1);
    setenv("PORT_SIM_COUNT", counted ? "on" : "off", 1);
    const double hz = std::strtod(hzText.c_str(), nullptr);
    const double tolerance = counted ? 0.001 : 0.01;
    // Counted: from the second gate on, a signal slower than a rise per gate
    // (timed across gates) from the third; sampled: every gate.
    const int firstJudged = !counted ? 0 : hz < 1.0 ? 2 : 1;
    binding::Module1 port;
    port.OPENCOM("COM1,9600,N,8,1");
    meter::FrequencyGate gate(port);
    IdlePump pump;
    Row row;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < gates; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(meter::FrequencyGate::kCadenceMs);
        const readings::Reading reading = gate.Measure(pump);
        ++row.gates;
        if (i < firstJudged) {
            continue;
        }
        ++row.judged;
        if (!reading.precise) {
            continue;
        }
        ++row.precise;
        const double error = std::abs(reading.precise->hz - hz);
        row.within += error <= tolerance ? 1 : 0;
        row.covered += error <= reading.precise->uncertaintyHz ? 1 : 0;
        row.largestError = std::max(row.largestError, error);
        row.uncertainties.push_back(reading.precise->uncertaintyHz);
    }
    port.CLOSECOM();
    return row;
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace
} // namespace bench

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: plostera-precise-probe GATES counted|sampled HZ...\n");
        return 2;
    }
    const int gates = std::max(1, std::atoi(argv[1]));
    const bool counted = std::string(argv[2]) == "counted";
    for (int i = 3; i < argc; ++i) {
        const bench::Row row = bench::Measure(argv[i], counted, gates);
        std::printf("precise %s hz=%s gates=%d judged=%d precise=%d within=%d covered=%d largest_error=%.6g "
                    "median_uncertainty=%.3g\n",
                    argv[2], argv[i], row.gates, row.judged, row.precise, row.within, row.covered,
                    row.largestError, bench::Median(row.uncertainties));
        std::fflush(stdout);
    }
    return 0;
}
