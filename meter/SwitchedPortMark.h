// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ComPort.h"
#include "readings/Reading.h"

namespace meter {

/// The mark of a gate whose port was switched while it ran.
///
/// Such a gate counted one signal for part of its second and another for
/// the rest, so its reading mixes the two: it is kept as marked. A gate that
/// marked its reading itself has said more already (a counting gate tells
/// how much of its second each port had), and its mark stays as it is. The
/// rule touches the mark only: a reading that measured nothing (no port, a
/// blind port) stays one of its method.
class SwitchedPortMark {
public:
    /// `reading`, taken by a gate that began on `startedOn` and ended on
    /// `endedOn`, marked if the two differ.
    static readings::Reading Applied(readings::Reading reading, readings::ComPort startedOn,
                                     readings::ComPort endedOn);
};

} // namespace meter
