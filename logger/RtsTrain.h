// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "logger/SignalPump.h"

#include <chrono>
#include <cstdint>
#include <vector>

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
/// began it to the end of the call that ended it); the train's phases are
/// stated by the length that nine in ten of them kept to, its rate by its
/// median period. No phase is cut short by a stall: each edge is due when
/// planned, and at least half a phase after the call that made the previous
/// edge ended. A train that takes far longer than planned (a call per edge
/// outlasts the phase) is given up as not produced.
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
        /// Rises per second as most of the train was driven (its median period).
        double achievedHz = 0;
        /// How long the high phases, and all phases, may have been: nine in
        /// ten were no longer. A rare stall of the machine lengthens a
        /// phase or two; what the train proves is what most of it was.
        Ns highNs = 0;
        Ns phaseNs = 0;
    };

    /// The share of a train's phases that its stated lengths cover.
    static constexpr double kCoveredShare = 0.9;

    /// settleNs: how long after the last edge the port is given to show it.
    RtsTrain(binding::PortLibrary& port, SignalPump& pump, Ns settleNs);

    Outcome Counted(const Shape& shape);
    Outcome Sampled(const Shape& shape);

private:
    using Clock = std::chrono::steady_clock;

    /// Drives the train; between edges runs `between` until the next edge is due.
    template <typename Between> bool Drive(const Shape& shape, Outcome& outcome, Between between);
    /// One RTS call: the line changed between its beginning and its end.
    struct Call {
        Clock::time_point begun;
        Clock::time_point ended;
    };
    Call Write(bool level);
    static Ns Covering(std::vector<Ns>& phases);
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
    std::vector<Ns> highs_;
    std::vector<Ns> phases_;
    binding::LineSample lastSample_ = 0;
    long seen_ = 0;
};

} // namespace logger
