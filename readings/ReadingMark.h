// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace readings {

/// Whether a reading is shown as one that may be wrong, and what the window
/// then tells the user. The gates decide it (a sampled gate by its absences,
/// a counted one by its counts, either by the port's limit); a reading only
/// carries it.
struct ReadingMark {
    bool marked = false;
    /// The note for the reading's tooltip and accessible description, in the
    /// user's language (language::InUserLanguage); empty when the reading is
    /// not marked.
    std::string note;

    /// This mark, marked, saying `why` first: a limit the reading reached
    /// leads, before what the gate's own absences say.
    ReadingMark LedBy(const std::string& why) const;
    /// This mark, marked, saying `why` after what it says already.
    ReadingMark FollowedBy(const std::string& why) const;
};

} // namespace readings
