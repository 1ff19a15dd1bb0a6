// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tests {

/// What the optional OPENERROR of the Port library at path (already loaded in
/// this process) says now; throws when the library lacks the routine.
inline std::string OpenErrorOf(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        throw std::runtime_error("the library is not loaded: " + path);
    }
    using Routine = const char* (*)();
    auto routine = reinterpret_cast<Routine>(dlsym(handle, "OPENERROR"));
    dlclose(handle);
    if (routine == nullptr) {
        throw std::runtime_error("the library has no OPENERROR: " + path);
    }
    const char* text = routine();
    return text != nullptr ? text : "<null>";
}

} // namespace tests
