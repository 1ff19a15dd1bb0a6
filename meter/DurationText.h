// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace meter {

/// A span of time for the user, as the gates' notes give it: "0,8 µs",
/// "740 µs", "2,5 ms", "49 ms" (a decimal point in English).
std::string DurationText(std::int64_t ns);

} // namespace meter
