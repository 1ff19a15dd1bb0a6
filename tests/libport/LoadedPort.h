#pragma once

#include <cstdint>
#include <string>

namespace tests {

/// A Port library loaded from an absolute path with dlopen and unloaded
/// again by the destructor, so each test starts from a freshly loaded library.
class LoadedPort {
public:
    explicit LoadedPort(const std::string& path);
    ~LoadedPort();
    LoadedPort(const LoadedPort&) = delete;
    LoadedPort& operator=(const LoadedPort&) = delete;

    /// True while the library at path is in this process.
    static bool isLoaded(const std::string& path);

    std::int16_t (*OPENCOM)(const char*) = nullptr;
    void (*CLOSECOM)() = nullptr;
    void (*DTR)(std::int16_t) = nullptr;
    void (*RTS)(std::int16_t) = nullptr;
    void (*TXD)(std::int16_t) = nullptr;
    std::int16_t (*CTS)() = nullptr;
    void (*TIMEINIT)() = nullptr;
    std::int32_t (*TIMEREAD)() = nullptr;
    void (*REALTIME)(std::int16_t) = nullptr;

private:
    template <typename Function> void resolve(Function& function, const char* name);

    void* handle_;
};

} // namespace tests
