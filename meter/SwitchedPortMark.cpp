// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SwitchedPortMark.h"

#include "language/UserLanguage.h"

#include <utility>

namespace meter {

readings::Reading SwitchedPortMark::Applied(readings::Reading reading, readings::ComPort startedOn,
                                            readings::ComPort endedOn)
{
    // The precise value is dropped whenever the ports differ, even when the gate's own mark is
    // kept below.
    if (startedOn != endedOn) {
        // Timed across two signals: no frequency of either.
        reading.precise.reset();
    }
    // A reading already marked keeps its own text; only an unmarked one gets the switched-port
    // text.
    if (startedOn != endedOn && !reading.mark.marked) {
        reading.mark = {true, language::InUserLanguage("Během brány se přepnul port: údaj mísí dva signály.",
                                                       "The port was switched during the gate: the reading "
                                                       "mixes two signals.")};
    }
    return reading;
}

} // namespace meter
