// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/PreciseFrequency.h"
#include "readings/ReadingMark.h"
#include "readings/ReadingMethod.h"

#include <cstdint>
#include <optional>
#include <string>

namespace readings {

/// One gate's result as the user sees it: the count, how it was taken,
/// whether it may be wrong and why, and its text.
struct Reading {
    std::int32_t hz = 0;
    ReadingMethod method = ReadingMethod::Sampled;
    ReadingMark mark;
    /// What every reading of this port carries, marked or not, in the user's
    /// language: the highest frequency its samples or its count give right,
    /// from what its driver is known to do or from the user's loopback check,
    /// and what a faster signal does. Empty where the port states no limit.
    std::string caveat{};
    /// That highest frequency in Hz; 0 where the port states none.
    std::int32_t limitHz = 0;
    /// The frequency timed from the instants of the rises, beside the count:
    /// only for a good reading whose gate timed at least two rises (or one,
    /// and one of an earlier gate of the same signal).
    std::optional<PreciseFrequency> precise{};

    /// All that the reading says in words, as the CSV and the record keep
    /// it: the port's limit, then the mark's note.
    std::string Note() const
    {
        if (caveat.empty() || mark.note.empty()) {
            return caveat + mark.note;
        }
        return caveat + " " + mark.note;
    }

    /// What the reading is: good, marked, or nothing measured (see KindOf).
    ReadingKind Kind() const noexcept { return KindOf(method, mark.marked); }

    /// The reading as the window shows it: " 440 Hz".
    std::string Text() const { return TextOf(hz); }
    static std::string TextOf(std::int32_t hz) { return " " + std::to_string(hz) + " Hz"; }
};

} // namespace readings
