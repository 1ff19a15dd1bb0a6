// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/ClockSteps.h"

#include <cstdint>
#include <string>

namespace meter {

/// Whether a reading is shown as one that may be low, and what the window
/// then tells the user. A reading is marked when the time its gate's thread
/// was away could have hidden more than one count at the rate it measured.
/// A steady line (count 0) is never marked: there was nothing to miss.
struct ReadingMark {
    bool marked = false;
    /// The note for the reading's tooltip and accessible description, in the
    /// user's language (libport::inUserLanguage); empty when the reading is
    /// not marked.
    std::string note;

    static ReadingMark For(std::int32_t count, const ClockSteps& steps);
};

} // namespace meter
