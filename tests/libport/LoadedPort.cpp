// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/libport/LoadedPort.h"

#include <dlfcn.h>
#include <stdexcept>

namespace tests {

void LoadedPort::Unload::operator()(void* handle) const
{
    dlclose(handle);
}

// RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here;
// RTLD_LOCAL keeps its symbols from resolving later loads.
LoadedPort::LoadedPort(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_) {
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    // Replaces only the Routines part of this object with pointers found in this handle.
    static_cast<binding::Routines&>(*this) = binding::Routines::ResolvedIn(handle_.get());
}

bool LoadedPort::isLoaded(const std::string& path)
{
    // RTLD_NOLOAD never loads; it returns a handle only when the library is already in the
    // process, and that handle adds a reference that the dlclose below drops.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

} // namespace tests
