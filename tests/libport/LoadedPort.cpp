#include "tests/libport/LoadedPort.h"

#include <dlfcn.h>
#include <stdexcept>

namespace tests {

LoadedPort::LoadedPort(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    resolve(OPENCOM, "OPENCOM");
    resolve(CLOSECOM, "CLOSECOM");
    resolve(DTR, "DTR");
    resolve(RTS, "RTS");
    resolve(TXD, "TXD");
    resolve(CTS, "CTS");
    resolve(TIMEINIT, "TIMEINIT");
    resolve(TIMEREAD, "TIMEREAD");
    resolve(REALTIME, "REALTIME");
}

LoadedPort::~LoadedPort()
{
    dlclose(handle_);
}

bool LoadedPort::isLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

template <typename Function> void LoadedPort::resolve(Function& function, const char* name)
{
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
        dlclose(handle_);
        throw std::runtime_error(std::string("dlsym: ") + name);
    }
    function = reinterpret_cast<Function>(symbol);
}

} // namespace tests
