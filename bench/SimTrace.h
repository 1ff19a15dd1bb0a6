// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

/// Reads the simulated library's call trace (PORT_SIM_TRACE) as it grows.
/// The library writes "REALTIME 0 cts=N" at the end of every gate, N being
/// the CTS samples the gate took: the gate's passes, as the program ran them.
class SimTrace {
public:
    /// Points PORT_SIM_TRACE at a fresh file of this name; the library reads
    /// the variable at every traced call, so this may come before or after
    /// the library is loaded.
    explicit SimTrace(std::string path);

    /// The passes of the last gate that ended since the previous call, if any.
    std::optional<std::int64_t> NextGatePasses();

private:
    std::string path_;
    std::uint64_t readUpTo_ = 0;
};

} // namespace bench
