// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/PreciseFrequency.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace readings {

namespace {

/// to_chars, not printf: a point whatever the C locale says (Qt sets the
/// user's, and Czech writes a comma).
std::string Fixed(double value, int decimals)
{
    // Room for the largest double written out in full, and its decimals.
    std::array<char, 320 + PreciseFrequency::kMostDecimals + 2> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    return error == std::errc{} ? std::string(text.data(), end) : std::string();
}

std::optional<double> NumberIn(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int PreciseFrequency::Decimals() const noexcept
{
    if (!(uncertaintyHz > 0)) {
        return kMostDecimals;
    }
    // The least number of decimals whose last place is no larger than the
    // uncertainty: 0.0023 Hz gives 3 (a thousandth of a hertz).
    const double place = std::ceil(-std::log10(uncertaintyHz) - 1e-9);
    return static_cast<int>(std::clamp(place, 0.0, double{kMostDecimals}));
}

std::string PreciseFrequency::ValueText() const
{
    return Fixed(hz, Decimals());
}

std::string PreciseFrequency::UncertaintyText() const
{
    const int decimals = Decimals();
    const double unit = std::pow(10.0, -decimals);
    // Never below 0: an exact instant's 0 is "0.000000000", not "-0.000000000".
    return Fixed(std::max(0.0, std::ceil(uncertaintyHz / unit - 1e-9)) * unit, decimals);
}

std::string PreciseFrequency::Text(std::string_view decimalPoint) const
{
    std::string value = ValueText();
    if (const std::size_t point = value.find('.'); point != std::string::npos) {
        value.replace(point, 1, decimalPoint);
    }
    return " " + value + " Hz";
}

std::optional<PreciseFrequency> PreciseFrequency::Parsed(std::string_view value, std::string_view uncertainty)
{
    const std::optional<double> hz = NumberIn(value);
    const std::optional<double> within = NumberIn(uncertainty);
    if (!hz || !within) {
        return std::nullopt;
    }
    return Of(*hz, *within);
}

std::optional<PreciseFrequency> PreciseFrequency::Of(double hz, double uncertaintyHz)
{
    if (!std::isfinite(hz) || !std::isfinite(uncertaintyHz) || !(hz > 0) || uncertaintyHz < 0) {
        return std::nullopt;
    }
    return PreciseFrequency{hz, uncertaintyHz};
}

} // namespace readings
