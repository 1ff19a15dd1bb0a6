// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingMethod.h"

namespace readings {

std::string_view NameOf(ReadingMethod method) noexcept
{
    switch (method) {
    case ReadingMethod::Counted:
        return "counted";
    case ReadingMethod::Sampled:
        return "sampled";
    case ReadingMethod::NoPort:
        return "none";
    case ReadingMethod::Blind:
        return "blind";
    }
    // Reached only by a value outside the four enumerators, which is given the no-port name.
    return "none";
}

std::optional<ReadingMethod> MethodNamed(std::string_view name) noexcept
{
    // Each method is matched through NameOf, so exactly the names written are read back; the match
    // is exact and case-sensitive, so "Counted" gives none.
    for (const ReadingMethod method : kReadingMethods) {
        if (NameOf(method) == name) {
            return method;
        }
    }
    return std::nullopt;
}

} // namespace readings
