// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/RtsTrain.h"

#include <algorithm>
#include <cmath>

namespace logger {
namespace {

using namespace std::chrono_literals;

// The train starts a little after it is planned, so that its first edge is on time.
constexpr auto kLead = 1ms;
// Waits longer than this sleep; the last stretch before an edge is spun.
constexpr auto kSpun = 2ms;
// A train that takes longer than this many times its plan (and a little
// more) cannot be driven at its shape from here.
constexpr long kSlowestShare = 3;
constexpr auto kGrace = 50ms;
// A count that trails the line is given this many settling times to catch up.
constexpr int kSettleTries = 10;

} // namespace

RtsTrain::RtsTrain(binding::PortLibrary& port, SignalPump& pump, Ns settleNs)
    : port_(port), pump_(pump), settleNs_(std::max<Ns>(settleNs, 1'000'000))
{
}

RtsTrain::Ns RtsTrain::Since(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

RtsTrain::Outcome RtsTrain::Counted(const Shape& shape)
{
    Outcome outcome;
    outcome.produced = shape.rises;
    binding::CtsCount before{};
    if (port_.CTSCOUNT(&before) != binding::kPortCounts) {
        outcome.verdict = Verdict::CountLost;
        return outcome;
    }
    if (!Drive(shape, outcome, [this](Clock::time_point when) { SleepUntil(when); })) {
        return outcome;
    }
    // The port's count trails the line by its interrupt's latency, longer
    // under load: it is given time to catch up, never to overtake.
    binding::CtsCount after{};
    std::uint32_t changes = 0;
    const auto wanted = static_cast<std::uint32_t>(2 * shape.rises);
    for (int tries = 0; tries < kSettleTries && changes < wanted; ++tries) {
        Settle();
        if (port_.CTSCOUNT(&after) != binding::kPortCounts || after.opening != before.opening) {
            outcome.verdict = Verdict::CountLost;
            return outcome;
        }
        changes = after.changes - before.changes;
    }
    // Rises between two counts: (changes + level after - level before) / 2.
    outcome.seen = (static_cast<long>(changes) + after.level - before.level) / 2;
    const bool exact = changes == wanted && before.level == 0 && after.level == 0;
    outcome.verdict = exact ? Verdict::Exact : Verdict::Missed;
    return outcome;
}

RtsTrain::Outcome RtsTrain::Sampled(const Shape& shape)
{
    Outcome outcome;
    outcome.produced = shape.rises;
    seen_ = 0;
    lastSample_ = port_.CTS();
    const bool startedLow = lastSample_ == 0;
    if (!Drive(shape, outcome, [this](Clock::time_point when) { SampleUntil(when); })) {
        return outcome;
    }
    SampleUntil(Clock::now() + std::chrono::nanoseconds(settleNs_));
    outcome.seen = seen_;
    const bool exact = startedLow && seen_ == shape.rises && lastSample_ == 0;
    outcome.verdict = exact ? Verdict::Exact : Verdict::Missed;
    return outcome;
}

template <typename Between> bool RtsTrain::Drive(const Shape& shape, Outcome& outcome, Between between)
{
    anyEdge_ = false;
    highs_.clear();
    phases_.clear();
    outcome.verdict = Verdict::NotProduced;
    const auto high = std::chrono::nanoseconds(shape.highNs);
    const auto low = std::chrono::nanoseconds(shape.periodNs - shape.highNs);
    const auto start = Clock::now() + kLead;
    // Each edge is due when planned, and at least half a phase after the call
    // that made the previous one ended: a stall of the machine (or a call that
    // takes long) delays an edge, it never cuts a phase short. A train that
    // takes far longer than planned was not produced.
    const auto giveUp =
        start + std::chrono::nanoseconds(shape.rises * shape.periodNs * kSlowestShare) + kGrace;
    auto rise = start;
    std::vector<Ns> periods;
    Clock::time_point lastRise;
    for (long k = 0; k < shape.rises; ++k) {
        between(rise);
        const Call risen = Write(true);
        if (k > 0) {
            periods.push_back(Since(lastRise, risen.begun));
        }
        lastRise = risen.begun;
        between(std::max(rise + high, risen.ended + high / 2));
        const Call fallen = Write(false);
        if (Clock::now() > giveUp) {
            return false;
        }
        rise = std::max(rise + high + low, fallen.ended + low / 2);
    }
    outcome.highNs = Covering(highs_);
    outcome.phaseNs = Covering(phases_);
    // The rate most of the train kept: a stall slows a cycle or two, not the wave.
    std::sort(periods.begin(), periods.end());
    const Ns typical = periods.empty() ? shape.periodNs : periods[periods.size() / 2];
    outcome.achievedHz = 1e9 / static_cast<double>(std::max<Ns>(typical, 1));
    return true;
}

RtsTrain::Call RtsTrain::Write(bool level)
{
    const auto begun = Clock::now();
    port_.RTS(level ? 1 : 0);
    const auto ended = Clock::now();
    // The line changed somewhere within each call: a phase lasted at most
    // from the call that began it to the end of the call that ended it.
    if (anyEdge_) {
        const Ns phase = Since(lastCallStart_, ended);
        phases_.push_back(phase);
        if (!level) {
            highs_.push_back(phase);
        }
    }
    lastCallStart_ = begun;
    anyEdge_ = true;
    return {begun, ended};
}

RtsTrain::Ns RtsTrain::Covering(std::vector<Ns>& phases)
{
    if (phases.empty()) {
        return 0;
    }
    const auto covered =
        static_cast<std::size_t>(std::ceil(kCoveredShare * static_cast<double>(phases.size())));
    const auto at = phases.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(covered, 1) - 1);
    std::nth_element(phases.begin(), at, phases.end());
    return *at;
}

void RtsTrain::SleepUntil(Clock::time_point when)
{
    for (auto now = Clock::now(); now < when; now = Clock::now()) {
        const auto left = when - now;
        if (left > kSpun) {
            pump_.Wait(static_cast<std::int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left - kSpun / 2).count()));
        } else {
            pump_();
        }
    }
}

void RtsTrain::Sample()
{
    const binding::LineSample level = port_.CTS();
    if (level != 0 && lastSample_ == 0) {
        ++seen_;
    }
    lastSample_ = level;
}

// Never a sample timed by an edge: a phase over before its first sample is missed.
void RtsTrain::SampleUntil(Clock::time_point when)
{
    while (Clock::now() < when) {
        Sample();
        pump_();
    }
}

void RtsTrain::Settle()
{
    pump_.Wait(static_cast<std::int32_t>((settleNs_ + 999'999) / 1'000'000));
}

} // namespace logger
