// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"
#include "readings/Reading.h"

#include <chrono>

namespace readings {

/// A reading as the record keeps it: when its gate ended by the wall clock
/// (for the user's record; the gate's own timing stays on the library's
/// clock) and the port that was chosen then.
struct RecordedReading {
    std::chrono::system_clock::time_point time;
    ComPort port = ComPort::COM2;
    Reading reading;
};

} // namespace readings
