// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/MetricsSnapshot.h"

#include "meter/FrequencyGate.h"

#include <chrono>

namespace logger {

namespace {

/// The time a reading stands for: since the gate before it ended, or its
/// own gate's second for the first one.
double SecondsStoodFor(const std::optional<readings::RecordedReading>& previous,
                       const readings::RecordedReading& entry)
{
    using Seconds = std::chrono::duration<double>;
    if (!previous || entry.time <= previous->time) {
        return Seconds(std::chrono::milliseconds(meter::FrequencyGate::kGateMs)).count();
    }
    return Seconds(entry.time - previous->time).count();
}

bool Measured(const readings::Reading& reading)
{
    return reading.method == readings::ReadingMethod::Counted ||
           reading.method == readings::ReadingMethod::Sampled;
}

} // namespace

MetricsSnapshot MetricsSnapshot::After(const readings::RecordedReading& entry) const
{
    MetricsSnapshot next = *this;
    if (Measured(entry.reading)) {
        next.rises += entry.reading.hz * SecondsStoodFor(latest, entry);
    }
    next.port = entry.port;
    next.latest = entry;
    switch (OutcomeOf(entry.reading)) {
    case Outcome::Good:
        ++next.goodGates;
        break;
    case Outcome::Marked:
        ++next.markedGates;
        break;
    case Outcome::NoPort:
        ++next.noPortGates;
        break;
    }
    return next;
}

MetricsSnapshot::Outcome MetricsSnapshot::OutcomeOf(const readings::Reading& reading)
{
    if (reading.method == readings::ReadingMethod::NoPort) {
        return Outcome::NoPort;
    }
    return reading.mark.marked ? Outcome::Marked : Outcome::Good;
}

} // namespace logger
