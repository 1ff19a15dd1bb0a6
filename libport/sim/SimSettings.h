// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/sim/DriftingWave.h"
#include "libport/sim/SquareWave.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace libport::sim {

/// The simulator's environment: PORT_SIM_HZ_COMn (frequency in Hz, or
/// "high" / "low"), PORT_SIM_DRIFT_COMn (how that frequency wanders, such as
/// "0.05Hz/10min": by up to 0.05 Hz either way, once every ten minutes; none
/// by default), PORT_SIM_BUSY (comma-separated port names that refuse to
/// open), PORT_SIM_TRACE (the trace file), PORT_SIM_REALTIME ("on", the
/// default, or "off": REALTIME then only traces and leaves the scheduling
/// alone), PORT_SIM_COUNT ("on", the default, or "off": the ports opened
/// from then on cannot count, so the meter samples them) and PORT_SIM_VIEW
/// (how a port opened from then on lets CTS be seen: "fresh", the default,
/// "none" or "cached:<period>"). Read when used; a malformed value is
/// reported once on stderr, naming the variable, and its default used.
class SimSettings {
public:
    /// How the simulated driver lets a sample see CTS.
    struct View {
        enum class Sight { Fresh, None, Cached };
        Sight sight = Sight::Fresh;
        /// For Cached: how often the status a sample gives is refreshed.
        std::int64_t periodNs = 0;
        bool operator==(const View&) const = default;
    };

    /// The port's line: its wave with its drift, if any.
    DriftingWave LineOf(unsigned portNumber);
    /// COM1 defaults to 50 Hz, COM2 to 1000 Hz, any other port to a steady low line.
    SquareWave WaveOf(unsigned portNumber);
    bool IsBusy(unsigned portNumber);
    /// The trace file's path, or empty when there is none.
    std::string TracePath() const;
    /// Whether REALTIME may change the scheduling.
    bool RealtimeOn();
    /// Whether a port opened now counts its CTS changes.
    bool CountsOn();
    /// How a port opened now lets CTS be seen.
    View CurrentView();

    /// Reports a problem with a variable on stderr, once per variable.
    void ReportOnce(const std::string& variable, std::string_view problem);

    static std::optional<SquareWave> ParseLine(std::string_view text);
    /// "<amount>Hz/<period>" ("Hz" optional, any letter case): the amount a
    /// plain decimal above 0, the period one with "s", "min" or "h", from a
    /// second to a day; nothing for anything else. Whether the port's wave
    /// takes the amount is for DriftingWave::Takes().
    static std::optional<DriftingWave::Drift> ParseDrift(std::string_view text);
    /// "on" or "off" in any letter case; nothing for anything else.
    static std::optional<bool> ParseSwitch(std::string_view text);
    /// The port numbers named in a list such as "COM1,COM2"; nothing when malformed.
    static std::optional<std::set<unsigned>> ParsePortList(std::string_view text);
    /// "fresh", "none" or "cached:<period>" (any letter case), the period a
    /// whole number of ns, or of us or ms with that suffix ("cached:1ms"),
    /// above 0 and at most one second; nothing for anything else.
    static std::optional<View> ParseView(std::string_view text);

private:
    /// An on/off variable whose default is on.
    bool SwitchOn(const std::string& variable);

    std::set<std::string> reported_;
};

} // namespace libport::sim
