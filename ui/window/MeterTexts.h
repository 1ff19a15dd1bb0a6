// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string_view>

namespace ui::window {

/// A text the meter gives for the user (meter/ knows no Qt, so its texts are
/// its own Czech), in the user's language: translated here, where it is
/// shown, under its Czech text. A text without a translation stays as it is.
QString MeterText(std::string_view text);

} // namespace ui::window
