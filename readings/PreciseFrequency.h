// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace readings {

/// A reading's frequency timed from the instants of its rises (whole periods
/// over their time), finer than its count's whole hertz, with how far it may
/// be off. It stands beside the count, never in its place.
struct PreciseFrequency {
    /// The most decimals any value is given with: a nanosecond clock's worth.
    static constexpr int kMostDecimals = 9;

    double hz = 0;
    /// The value lies within hz ± uncertaintyHz, as far as the instants it
    /// was timed from are known; at least 0.
    double uncertaintyHz = 0;

    /// As many decimals as the uncertainty warrants: the place of its first
    /// significant digit (0 to kMostDecimals).
    int Decimals() const noexcept;
    /// The value with Decimals() decimals and a point, for files and
    /// machines: "50.003".
    std::string ValueText() const;
    /// The uncertainty with the same decimals, rounded up so that it never
    /// claims more than it knows: "0.003".
    std::string UncertaintyText() const;
    /// The value as the window shows it: " 50.003 Hz", with the decimal
    /// separator given (the user's locale writes "," where Czech does).
    std::string Text(std::string_view decimalPoint = ".") const;

    /// Reads back what ValueText() and UncertaintyText() wrote; nothing when
    /// either is not a finite number at least 0 (the uncertainty) or a
    /// positive one (the value).
    static std::optional<PreciseFrequency> Parsed(std::string_view value, std::string_view uncertainty);
    /// The same from numbers (a record's columns): nothing unless the value
    /// is a finite number above 0 and the uncertainty a finite one at least 0.
    static std::optional<PreciseFrequency> Of(double hz, double uncertaintyHz);

    bool operator==(const PreciseFrequency&) const = default;
};

} // namespace readings
