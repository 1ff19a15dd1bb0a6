// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingMark.h"

namespace readings {

// Both set marked even when this mark was not, and with an empty note the result is `why` alone,
// with no stray space.
ReadingMark ReadingMark::LedBy(const std::string& why) const
{
    return {true, note.empty() ? why : why + " " + note};
}

ReadingMark ReadingMark::FollowedBy(const std::string& why) const
{
    return {true, note.empty() ? why : note + " " + why};
}

} // namespace readings
