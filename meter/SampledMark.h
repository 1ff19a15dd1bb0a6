// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/Absences.h"
#include "readings/ReadingMark.h"

#include <cstdint>

namespace meter {

/// The mark of a sampled gate's reading, from what the gate saw while it
/// sampled.
///
/// The rate a gate's signal had is judged by its count over the time it was
/// present, and at least one count over that time, since a gate that saw
/// nothing for a short while cannot tell a steady line from a slow signal. A
/// reading is marked when the gaps between its samples could have hidden
/// rises of a signal at that rate (see Absences: a gap holding a whole
/// phase, or a gap at either end of the gate in which a rise falls with a
/// chance of 1 in 100), at least one and more than 1 % of the reading; and
/// when a phase at that rate is shorter than two passes. So a steady line
/// measured by a gate that ran is never marked, and " 0 Hz" from a gate that
/// was away for a good part of its second is.
class SampledMark {
public:
    static readings::ReadingMark For(std::int32_t count, const Absences& absences);
};

} // namespace meter
