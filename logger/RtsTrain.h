// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "logger/SignalPump.h"

#include <chrono>
#include <cstdint>

namespace logger {

/// One rung of the loopback check: a train of pulses that the logger drives
/// on RTS itself, through the Port library, and what the port showed of it
/// on CTS, wired back by the plug.
///
/// The logger knows exactly how many rises it produced. A port that counts
/// is read before the train and once the train has settled (CTSCOUNT): its
/// changes must be exactly two per pulse. A port that samples is sampled as
/// the gate samples it, as fast as the library answers, between the edges
/// and never timed by them: every rise must show in the samples, and no
/// other.
///
/// What user space can produce is measured, not assumed: each RTS call is
/// timed, and a phase counts as long as it may have been (from the call that
/// began it to the end of the call that ended it). A train that falls behind
/// its schedule (a call per edge outlasts the phase) is given up as not
/// produced.
class RtsTrain {
public:
    using Ns = std::int64_t;

    struct Shape {
        Ns periodNs = 0;
        Ns highNs = 0;
        long rises = 0;
    };

    enum class Verdict {
        Exact,       ///< the port showed every rise, and no other
        Missed,      ///< it showed fewer or more rises than were produced
        NotProduced, ///< the train could not be driven at this shape
        CountLost,   ///< the port stopped counting during the train
    };

    struct Outcome {
        Verdict verdict = Verdict::NotProduced;
        long produced = 0;
        long seen = 0;
        /// Rises per second over the train, as driven.
        double achievedHz = 0;
        /// The longest any high phase, and any phase at all, may have been.
        Ns longestHighNs = 0;
        Ns longestPhaseNs = 0;
    };

    /// settleNs: how long after the last edge the port is given to show it.
    RtsTrain(binding::PortLibrary& port, SignalPump& pump, Ns settleNs);

    Outcome Counted(const Shape& shape);
    Outcome Sampled(const Shape& shape);

private:
    using Clock = std::chrono::steady_clock;

    /// Drives the train; between edges runs `between` until the next edge is due.
    template <typename Between> bool Drive(const Shape& shape, Outcome& outcome, Between between);
    void Write(bool level, Outcome& outcome);
    void SleepUntil(Clock::time_point when);
    void Sample();
    void SampleUntil(Clock::time_point when);
    void Settle();
    static Ns Since(Clock::time_point from, Clock::time_point to);

    binding::PortLibrary& port_;
    SignalPump& pump_;
    Ns settleNs_;
    // The train being driven: the previous edge's call began here; rises seen.
    Clock::time_point lastCallStart_{};
    bool anyEdge_ = false;
    binding::LineSample lastSample_ = 0;
    long seen_ = 0;
};

} // namespace logger
