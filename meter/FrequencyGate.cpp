// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/FrequencyGate.h"

namespace meter {

std::string FrequencyGate::FormatReading(std::int32_t count)
{
    return " " + std::to_string(count) + " Hz";
}

} // namespace meter
