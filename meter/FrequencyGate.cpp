// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"

namespace meter {

Absences FrequencyGate::LastGateAbsences() const
{
    return windows_.Timed() ? windows_.AbsencesOfGate() : passes_.AbsencesOfGate();
}

std::string FrequencyGate::FormatReading(std::int32_t count)
{
    return " " + std::to_string(count) + " Hz";
}

void FrequencyGate::TakeCount(CountedSpans& spans)
{
    port::CtsCount count{};
    const port::CountAnswer answer = port_.CTSCOUNT(&count);
    spans.Note(answer, count);
}

} // namespace meter
