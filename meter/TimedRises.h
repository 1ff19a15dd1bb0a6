// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "readings/PreciseFrequency.h"

#include <cstdint>
#include <optional>

namespace meter {

/// The rises of CTS timed in one unbroken stream of one signal, and the
/// frequency their instants give: whole periods over their time, as a
/// reciprocal counter reads it, finer than the count's whole hertz.
///
/// A rise carries its number in the stream (the port's count of changes just
/// after it, or twice the rises a gate counted by its samples): two rises
/// numbered a and b lie (b - a) / 2 periods apart, however many changes
/// between them were not timed. Instants are on the library's clock since the
/// gate's TIMEINIT; ClockRestarted carries the earlier ones over to the next.
///
/// The value of a gate (Precise): from the first rise the gate timed to the
/// last, where it timed two; else, for a signal slower than a rise per gate,
/// from the latest rise to the one before it in the stream (an earlier
/// gate's, or one between gates), as long as the line has not stayed longer
/// without a rise than that period says it would.
///
/// Two rises the stream numbers one period apart that lie more than half as
/// far apart again as the gate's mean period had a rise between them that
/// went unseen (a sampling gate held up): the numbering is then wrong, and the
/// gate gives no value.
class TimedRises {
public:
    /// One rise: when it came and how precisely that is known.
    struct Rise {
        binding::ElapsedNs atNs = 0;
        /// The rise came within atNs ± withinNs.
        binding::ElapsedNs withinNs = 0;
        std::uint32_t number = 0;
    };

    /// The resolution of the clock the instants are read on: no instant is
    /// known better than this.
    static constexpr binding::ElapsedNs kClockNs = 1;

    /// A new stream: another port, an opening, a gate that times by its own samples.
    void Restart() noexcept;
    /// A change the library timed: rises of this stream's opening are kept,
    /// one of another opening begins a new stream, falls only tell the opening.
    void Note(const binding::CtsEdge& edge) noexcept;
    /// A rise the gate timed itself (numbered in the gate's own stream).
    void Note(const Rise& rise) noexcept;
    /// The library's clock was restarted for a new gate: it read `oldClockNs`
    /// at the restart, known to within `withinNs`. The rises kept so far are
    /// carried over; the new gate's first rise is still to come.
    void ClockRestarted(binding::ElapsedNs oldClockNs, binding::ElapsedNs withinNs) noexcept;

    /// The frequency of the gate that ends at `gateEndNs`, or nothing when it
    /// timed too few rises, the stream says nothing of the present signal, or
    /// the value disagrees with the gate's count of `countedHz` rises in its
    /// second (a count and a timing of one signal in one second lie less than
    /// a rise apart).
    std::optional<readings::PreciseFrequency> Precise(binding::ElapsedNs gateEndNs,
                                                      std::int32_t countedHz) const;

private:
    static std::optional<readings::PreciseFrequency> Between(const Rise& first, const Rise& last);

    std::optional<std::uint32_t> opening_;
    /// The first rise the present gate timed.
    std::optional<Rise> firstOfGate_;
    /// The latest rise of the stream and the one before it.
    std::optional<Rise> latest_;
    std::optional<Rise> beforeLatest_;
    /// The longest time between two rises of the present gate numbered one
    /// period apart.
    binding::ElapsedNs longestPeriodOfGateNs_ = 0;
};

} // namespace meter
