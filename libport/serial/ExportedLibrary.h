// SPDX-License-Identifier: GPL-3.0-or-later
// The class whose one object the C routines of this library forward to
// (libport/common/Exports.cpp).
#pragma once

#include "libport/serial/SerialLibrary.h"

namespace libport::common {
using ExportedLibrary = libport::serial::SerialLibrary;
} // namespace libport::common
