// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/SimTrace.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace bench {
namespace {

constexpr std::string_view kGateEnd = "REALTIME 0 cts=";

} // namespace

SimTrace::SimTrace(std::string path) : path_(std::move(path))
{
    std::ofstream truncate(path_, std::ios::trunc);
    setenv("PORT_SIM_TRACE", path_.c_str(), 1);
}

std::optional<std::int64_t> SimTrace::NextGatePasses()
{
    std::ifstream trace(path_);
    trace.seekg(static_cast<std::streamoff>(readUpTo_));
    std::optional<std::int64_t> passes;
    std::string line;
    // Only whole lines: the library writes each one with a single write(2).
    while (std::getline(trace, line) && !trace.eof()) {
        readUpTo_ += line.size() + 1;
        if (line.starts_with(kGateEnd)) {
            passes = std::stoll(line.substr(kGateEnd.size()));
        }
    }
    return passes;
}

} // namespace bench
