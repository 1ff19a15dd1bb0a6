// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/MetricsSnapshot.h"

namespace logger {

MetricsSnapshot MetricsSnapshot::After(const meter::RecordedReading& entry) const
{
    MetricsSnapshot next = *this;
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

MetricsSnapshot::Outcome MetricsSnapshot::OutcomeOf(const meter::Reading& reading)
{
    if (reading.method == meter::ReadingMethod::NoPort) {
        return Outcome::NoPort;
    }
    return reading.mark.marked ? Outcome::Marked : Outcome::Good;
}

} // namespace logger
