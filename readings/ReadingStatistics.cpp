// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingStatistics.h"

namespace readings {

void ReadingStatistics::Add(const Reading& reading)
{
    // The kind chooses the bucket: good and marked readings are summed by their finest value,
    // while no-port and blind gates only raise a counter, so their 0 Hz never reaches a summary.
    switch (reading.Kind()) {
    case ReadingKind::Good:
        good_.Add(ValueOf(reading), DecimalsOf(reading));
        break;
    case ReadingKind::Marked:
        marked_.Add(ValueOf(reading), DecimalsOf(reading));
        break;
    case ReadingKind::NoPort:
        ++noPort_;
        break;
    case ReadingKind::Blind:
        ++blind_;
        break;
    }
}

} // namespace readings
