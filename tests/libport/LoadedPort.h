// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/Routines.h"

#include <memory>
#include <string>

namespace tests {

/// A Port library loaded from an absolute path with dlopen and unloaded
/// again by the destructor, so each test starts from a freshly loaded library.
/// Its routines are the slots of binding::Routines (OPENERROR null when the
/// library lacks it); a library lacking one of the nine raises binding::BindError.
class LoadedPort : public binding::Routines {
public:
    explicit LoadedPort(const std::string& path);

    /// True while the library at path is in this process.
    static bool isLoaded(const std::string& path);

private:
    struct Unload {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Unload> handle_;
};

} // namespace tests
