#pragma once

#include "libport/PortConfig.h"

#include <memory>
#include <string>

struct sp_port;

namespace libport::serial {

/// One serial device held open and exclusively (TIOCEXCL and a flock) at a
/// configuration's settings with no flow control. Closing releases it.
class SerialPort {
public:
    /// The open port, or nothing when the device is missing, held by another
    /// program, or refuses the settings.
    static std::unique_ptr<SerialPort> open(const std::string& devicePath, const PortConfig& config);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& devicePath() const { return devicePath_; }

    /// Applies other settings to the port as it stays open; false when refused.
    bool configure(const PortConfig& config);

    void setDtr(bool on);
    void setRts(bool on);
    void setBreak(bool on);

    /// CTS as one TIOCMGET; false also when the device does not answer.
    bool cts();

private:
    struct PortDeleter {
        void operator()(sp_port* port) const;
    };
    using PortHandle = std::unique_ptr<sp_port, PortDeleter>;

    SerialPort(PortHandle port, int fd, std::string devicePath);
    bool takeExclusively();
    void clearHardwareFlowControl();

    PortHandle port_;
    int fd_;
    std::string devicePath_;
};

} // namespace libport::serial
