// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/MonotonicClock.h"
#include "libport/realtime/RealtimeSwitch.h"
#include "libport/sim/DriftingWave.h"
#include "libport/sim/SimSettings.h"
#include "libport/sim/Trace.h"

#include "libport/port.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace libport::sim {

/// The Port library's state in the simulator: ports exist only by name, the
/// open one's CTS is a generated signal (whose frequency may drift) that the
/// port counts and times exactly (unless PORT_SIM_COUNT says it cannot) and
/// that its samples see as PORT_SIM_VIEW says (afresh, as a status refreshed
/// only every period, or not at all, CTS then always asserted and its count
/// standing still), and every call but CTS, TIMEREAD, TIMEREADNS, OPENERROR,
/// CTSCOUNT, CTSVIEW, CTSWAIT and CTSEDGES is written to the trace. The C
/// routines forward here, one method each, with the same names as the serial library's.
class SimLibrary {
public:
    bool Open(const char* configText);
    void Close();
    void SetDtr(std::int16_t level) { TraceCall("DTR", level); }
    void SetRts(std::int16_t level) { TraceCall("RTS", level); }
    void SetTxd(std::int16_t level) { TraceCall("TXD", level); }

    /// The hot path of the meter's gate: no locks, no system calls but the vDSO clock.
    std::int16_t Cts() noexcept
    {
        ++ctsCalls_;
        if (seesAfresh_) [[likely]] {
            return line_.Sample();
        }
        if (blind_) {
            return 1;
        }
        // The driver's status as it stood at its latest refresh: the line may
        // have changed, and changed back, since.
        const std::uint64_t now = common::MonotonicClock::NowNs();
        return line_.LevelAt(now - now % cachePeriodNs_);
    }

    /// The port's own count of CTS changes: PORT_NO_PORT, PORT_SAMPLES (it
    /// cannot count) or PORT_COUNTS (count filled in). Untraced, as CTS: a
    /// counting gate calls it at every wake.
    port_count_answer CtsCount(port_cts_count* count) const noexcept;
    /// How the open port lets CTS be seen: -1 no port open, 1 `view` filled
    /// in. Untraced: every gate asks it.
    std::int16_t ReadCtsView(port_cts_view* view) const noexcept;
    /// CTSPROVEN: a simulated port has no adapter to keep a profile of; the
    /// proof is kept for the port's name, in memory, while the process lasts.
    std::int16_t KeepProof(std::int32_t hz, std::int64_t narrowestNs);
    /// CTSWAIT from the wave: sleeps until the level a sample would show
    /// differs from `level` (a cached status: at the refresh that shows it),
    /// or the timeout; -1 with no port open, where the port is blind, and
    /// where it cannot count (PORT_SIM_COUNT=off).
    /// Untraced, as CTS.
    std::int16_t CtsWait(std::int16_t level, std::int32_t timeoutUs) const noexcept;
    /// CTSEDGES: the changes of the line since the last call (or the
    /// opening), each at the exact ns at which CtsCount()'s count reaches its
    /// number; the latest `capacity` of them where more came. -1 where
    /// CtsCount() would not count: no port, a blind port, PORT_SIM_COUNT=off.
    /// Untraced, as CTSCOUNT.
    std::int32_t TimedEdges(port_cts_edge* edges, std::int32_t capacity) noexcept;

    void RestartClock();
    std::int32_t ElapsedMs() const noexcept { return clock_.ElapsedMs(); }
    std::int64_t ElapsedNs() const noexcept { return clock_.ElapsedNs(); }
    void Realtime(std::int16_t on);

    /// Why the last open gave false (a malformed text or a busy port); empty otherwise.
    const char* OpenError() const noexcept { return openError_.c_str(); }

private:
    void ClosePort();
    void WriteTrace(std::string_view line);
    void TraceCall(std::string_view name, std::int16_t level);

    std::optional<unsigned> openPort_;
    DriftingWave line_{SquareWave::Steady(false)};
    /// Whether the open port counts, which opening it is, the line's
    /// changes before it opened and up to the last change CTSEDGES handed over.
    bool counts_ = false;
    std::uint32_t opening_ = 0;
    std::uint64_t changesBeforeOpening_ = 0;
    std::uint64_t changesTimed_ = 0;
    /// How the open port lets CTS be seen: a driver that cannot see it
    /// reports it asserted and counts nothing; a cached status is refreshed
    /// every cachePeriodNs_ (0: each sample reads the line afresh).
    bool blind_ = false;
    std::uint64_t cachePeriodNs_ = 0;
    /// Neither blind nor cached: a sample reads the line itself.
    bool seesAfresh_ = true;
    std::uint64_t ctsCalls_ = 0;
    /// What CTSPROVEN kept, by port number: the highest rate and narrowest pulse.
    std::map<unsigned, std::pair<std::int32_t, std::int64_t>> proofs_;
    common::MonotonicClock clock_;
    realtime::RealtimeSwitch realtime_;
    SimSettings settings_;
    Trace trace_;
    std::string openError_;
};

} // namespace libport::sim
