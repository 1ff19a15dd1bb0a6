#pragma once

#include "libport/MonotonicClock.h"
#include "libport/PortConfig.h"
#include "libport/RealtimeSwitch.h"
#include "libport/serial/SerialPort.h"

#include <cstdint>
#include <memory>
#include <string>

namespace libport::serial {

/// The Port library's state over real serial ports: at most one open port,
/// the millisecond clock and the real-time switch. The C routines forward here.
class SerialLibrary {
public:
    /// The device of COMn: $PORT_COMn when set and not empty, else /dev/ttyS<n-1>.
    static std::string devicePathFor(unsigned portNumber);

    bool open(const char* configText);
    void close() { port_.reset(); }
    void setDtr(std::int16_t level);
    void setRts(std::int16_t level);
    void setBreak(std::int16_t level);
    std::int16_t cts() { return port_ && port_->cts() ? 1 : 0; }

    void restartClock() noexcept { clock_.restart(); }
    std::int32_t elapsedMs() const noexcept { return clock_.elapsedMs(); }
    void realtime(std::int16_t on) noexcept;

private:
    std::unique_ptr<SerialPort> port_;
    PortConfig openConfig_;
    MonotonicClock clock_;
    RealtimeSwitch realtime_;
};

} // namespace libport::serial
