// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/DurationText.h"

#include "language/UserLanguage.h"

#include <cmath>
#include <cstdio>

namespace meter {
namespace {

/// `value` in `unit`s: one decimal below ten ("2,5 ms", or "2.5 ms" in
/// English), whole above ("49 ms").
std::string InUnits(double value, const char* unit)
{
    char text[32];
    if (value < 10) {
        const long long tenths = std::llround(value * 10);
        const char point = language::UserLanguage() == language::Language::English ? '.' : ',';
        std::snprintf(text, sizeof text, "%lld%c%lld %s", tenths / 10, point, tenths % 10, unit);
    } else {
        std::snprintf(text, sizeof text, "%lld %s", std::llround(value), unit);
    }
    return text;
}

} // namespace

std::string DurationText(std::int64_t ns)
{
    const auto span = static_cast<double>(ns);
    return ns < 1'000'000 ? InUnits(span / 1e3, "µs") : InUnits(span / 1e6, "ms");
}

} // namespace meter
