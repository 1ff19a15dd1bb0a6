// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/sim/SquareWave.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace libport::sim {

/// The simulator's environment: PORT_SIM_HZ_COMn (frequency in Hz, or
/// "high" / "low"), PORT_SIM_BUSY (comma-separated port names that refuse to
/// open), PORT_SIM_TRACE (the trace file), PORT_SIM_REALTIME ("on", the
/// default, or "off": REALTIME then only traces and leaves the scheduling
/// alone) and PORT_SIM_COUNT ("on", the default, or "off": the ports opened
/// from then on cannot count, so the meter samples them). Read when used; a
/// malformed value is reported once on stderr, naming the variable, and its
/// default used.
class SimSettings {
public:
    /// COM1 defaults to 50 Hz, COM2 to 1000 Hz, any other port to a steady low line.
    SquareWave lineOf(unsigned portNumber);
    bool isBusy(unsigned portNumber);
    /// The trace file's path, or empty when there is none.
    std::string tracePath() const;
    /// Whether REALTIME may change the scheduling.
    bool realtimeOn();
    /// Whether a port opened now counts its CTS changes.
    bool countsOn();

    /// Reports a problem with a variable on stderr, once per variable.
    void reportOnce(const std::string& variable, std::string_view problem);

    static std::optional<SquareWave> parseLine(std::string_view text);
    /// "on" or "off" in any letter case; nothing for anything else.
    static std::optional<bool> parseSwitch(std::string_view text);
    /// The port numbers named in a list such as "COM1,COM2"; nothing when malformed.
    static std::optional<std::set<unsigned>> parsePortList(std::string_view text);

private:
    /// An on/off variable whose default is on.
    bool switchOn(const std::string& variable);

    std::set<std::string> reported_;
};

} // namespace libport::sim
