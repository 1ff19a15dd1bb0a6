// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace meter {

/// The two serial ports the meter measures on.
enum class ComPort { COM1, COM2 };

} // namespace meter
