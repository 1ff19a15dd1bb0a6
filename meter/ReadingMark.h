// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/Absences.h"

#include <cstdint>
#include <string>

namespace meter {

/// Whether a reading is shown as one that may be wrong, and what the window
/// then tells the user.
///
/// The rate a gate's signal had is judged by what the gate saw while it
/// sampled: its count over the time it was present, and at least one count
/// over that time, since a gate that saw nothing for a short while cannot
/// tell a steady line from a slow signal. A reading is marked when the gaps
/// between its samples could have hidden rises of a signal at that rate (see
/// Absences: a gap holding a whole phase, or a gap at either end of the gate
/// in which a rise falls with a chance of 1 in 100), at least one and more
/// than 1 % of the reading; and when a phase at that rate is shorter than
/// two passes. So a steady line measured by a gate that ran is never marked,
/// and " 0 Hz" from a gate that was away for a good part of its second is.
struct ReadingMark {
    bool marked = false;
    /// The note for the reading's tooltip and accessible description, in the
    /// user's language (language::InUserLanguage); empty when the reading is
    /// not marked.
    std::string note;

    static ReadingMark For(std::int32_t count, const Absences& absences);

    /// This mark, marked, saying `why` first: a limit the reading reached
    /// leads, before what the gate's own absences say.
    ReadingMark LedBy(const std::string& why) const;
    /// This mark, marked, saying `why` after what it says already.
    ReadingMark FollowedBy(const std::string& why) const;

    /// A span of time for the user: "0,8 µs", "740 µs", "2,5 ms", "49 ms"
    /// (a decimal point in English).
    static std::string DurationText(std::int64_t ns);
};

} // namespace meter
