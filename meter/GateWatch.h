// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "readings/Reading.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace meter {

/// The program's own steady clock beside the `Port` library's over one gate.
///
/// A gate is timed by the library's clock: one that runs at the wrong speed
/// gives a wrong reading (twice real time: 1000 Hz reads 500), and one that
/// never reaches the gate's end would hold the gate for good. The watch
/// times the gate by the program's clock too: a gate ends at the latest
/// kMostGateNs after it began, and a reading whose gate the two clocks timed
/// differently (by more than kMostDrift of it, and kSlackNs) is marked.
///
/// A watch without a clock (the default) checks nothing: tests that run the
/// gate in a scripted time have no real time to compare with.
class GateWatch {
public:
    /// The program's clock in ns; any origin.
    using Clock = std::function<std::int64_t()>;

    /// A gate ends by the program's clock this long after it began.
    static constexpr std::int64_t kMostGateNs = 3'000'000'000;
    /// How far the library's time of a gate may lie from the program's.
    static constexpr double kMostDrift = 0.05;
    /// What the scheduler may put between two clock readings taken together.
    static constexpr std::int64_t kSlackNs = 100'000'000;

    GateWatch() = default;
    explicit GateWatch(Clock clock) : clock_(std::move(clock)), watching_(static_cast<bool>(clock_)) {}
    /// A watch on the program's steady clock.
    static GateWatch Steady();

    /// The gate begins: the library's clocks were just set to 0 (TIMEINIT).
    void Start(binding::PortLibrary& port);
    /// Whether the gate has run past kMostGateNs by the program's clock.
    /// Reads that clock only every kOverdueStride calls, so that a sampling
    /// gate's pass stays as short as it was.
    bool Overdue()
    {
        // Inline: the sampling gate asks at every pass.
        if (!watching_ || overdue_ || ++calls_ % kOverdueStride != 0) {
            return overdue_;
        }
        return CheckOverdue();
    }
    /// The gate's reading, marked where the library's clocks disagreed with
    /// the program's over the gate.
    readings::Reading Checked(readings::Reading reading, binding::PortLibrary& port) const;

private:
    static constexpr unsigned kOverdueStride = 64;

    /// The library's time of the gate against the program's, as a note; empty when they agree.
    static std::string Disagreement(std::int64_t libraryNs, std::int64_t programNs);

    bool CheckOverdue();

    Clock clock_;
    bool watching_ = false;
    std::int64_t startNs_ = 0;
    /// The library's fine clock at the start; below 0 when it has none.
    binding::ElapsedNs fineStartNs_ = -1;
    unsigned calls_ = 0;
    bool overdue_ = false;
};

} // namespace meter
