#include "libport/serial/SerialLibrary.h"

#include <cstdlib>

namespace libport::serial {

std::string SerialLibrary::devicePathFor(unsigned portNumber)
{
    std::string variable = "PORT_COM" + std::to_string(portNumber);
    const char* mapped = std::getenv(variable.c_str());
    if (mapped != nullptr && *mapped != '\0')
        return mapped;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool SerialLibrary::open(const char* configText)
{
    auto config = configText != nullptr ? PortConfig::parse(configText) : std::nullopt;
    if (!config)
        return false;
    std::string device = devicePathFor(config->portNumber);
    // The program re-opens its own port (start-up opens COM1 twice in a row):
    // that must not look like a port held by someone else.
    if (port_ && port_->devicePath() == device) {
        if (*config == openConfig_)
            return true;
        if (!port_->configure(*config))
            return false;
        openConfig_ = *config;
        return true;
    }
    // Close first: whether the new port opens or not, no line routine may act
    // on the previous one again.
    port_.reset();
    port_ = SerialPort::open(device, *config);
    if (port_)
        openConfig_ = *config;
    return port_ != nullptr;
}

void SerialLibrary::setDtr(std::int16_t level)
{
    if (port_)
        port_->setDtr(level != 0);
}

void SerialLibrary::setRts(std::int16_t level)
{
    if (port_)
        port_->setRts(level != 0);
}

void SerialLibrary::setBreak(std::int16_t level)
{
    if (port_)
        port_->setBreak(level != 0);
}

void SerialLibrary::realtime(std::int16_t on) noexcept
{
    if (on != 0)
        realtime_.raise();
    else
        realtime_.restore();
}

} // namespace libport::serial
