// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace binding {

/// The Port library, or one of its routines, could not be found. The message
/// names the library file and the loader's own reason.
class BindError : public std::runtime_error {
public:
    explicit BindError(const std::string& message) : BindError(message, message) {}
    /// `reason`: the loader's own words alone, for a message of the program's.
    BindError(const std::string& message, std::string reason)
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }

    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

} // namespace binding
