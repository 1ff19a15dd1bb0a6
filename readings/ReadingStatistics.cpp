// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingStatistics.h"

namespace readings {

ReadingStatistics::Kind ReadingStatistics::KindOf(const Reading& reading) noexcept
{
    if (reading.method == ReadingMethod::NoPort || reading.method == ReadingMethod::Blind) {
        return Kind::NoPort;
    }
    return reading.mark.marked ? Kind::Marked : Kind::Good;
}

void ReadingStatistics::Add(const Reading& reading)
{
    switch (KindOf(reading)) {
    case Kind::Good:
        good_.Add(reading.hz);
        break;
    case Kind::Marked:
        marked_.Add(reading.hz);
        break;
    case Kind::NoPort:
        ++noPort_;
        break;
    }
}

} // namespace readings
