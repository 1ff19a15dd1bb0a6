// SPDX-License-Identifier: GPL-3.0-or-later
// The class whose one object the C routines of this library forward to
// (libport/common/Exports.cpp).
#pragma once

#include "libport/sim/SimLibrary.h"

namespace libport::common {
using ExportedLibrary = libport::sim::SimLibrary;
} // namespace libport::common
