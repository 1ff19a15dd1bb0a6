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

} // namespace

MetricsSnapshot MetricsSnapshot::After(const readings::RecordedReading& entry) const
{
    MetricsSnapshot next = *this;
    const readings::ReadingKind kind = entry.reading.Kind();
    if (readings::IsMeasurement(kind)) {
        next.rises += entry.reading.hz * SecondsStoodFor(latest, entry);
    }
    next.port = entry.port;
    next.latest = entry;
    switch (kind) {
    case readings::ReadingKind::Good:
        ++next.goodGates;
        break;
    case readings::ReadingKind::Marked:
        ++next.markedGates;
        break;
    case readings::ReadingKind::NoPort:
        ++next.noPortGates;
        break;
    case readings::ReadingKind::Blind:
        ++next.blindGates;
        break;
    }
    return next;
}

} // namespace logger
