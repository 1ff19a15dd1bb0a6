// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace port {

/// The Port library, or one of its routines, could not be found. The message
/// names the library file and the loader's own reason.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace port
