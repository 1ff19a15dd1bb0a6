#include "libport/serial/SerialPort.h"

#include <libserialport.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace libport::serial {
namespace {

struct ConfigDeleter {
    void operator()(sp_port_config* config) const { sp_free_config(config); }
};

sp_parity toSpParity(Parity parity)
{
    switch (parity) {
    case Parity::Even:
        return SP_PARITY_EVEN;
    case Parity::Odd:
        return SP_PARITY_ODD;
    case Parity::None:
        break;
    }
    return SP_PARITY_NONE;
}

// Every field is set explicitly: libserialport 0.1.1's sp_new_config leaves
// XON/XOFF uninitialised, and sp_set_config then fails with SP_ERR_ARG.
bool applySettings(sp_port* port, const PortConfig& config)
{
    sp_port_config* raw = nullptr;
    if (sp_new_config(&raw) != SP_OK)
        return false;
    std::unique_ptr<sp_port_config, ConfigDeleter> settings(raw);
    return sp_set_config_baudrate(raw, static_cast<int>(config.baud)) == SP_OK &&
           sp_set_config_bits(raw, static_cast<int>(config.dataBits)) == SP_OK &&
           sp_set_config_parity(raw, toSpParity(config.parity)) == SP_OK &&
           sp_set_config_stopbits(raw, static_cast<int>(config.stopBits)) == SP_OK &&
           sp_set_config_flowcontrol(raw, SP_FLOWCONTROL_NONE) == SP_OK && sp_set_config(port, raw) == SP_OK;
}

} // namespace

void SerialPort::PortDeleter::operator()(sp_port* port) const
{
    sp_close(port);
    sp_free_port(port);
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& devicePath, const PortConfig& config)
{
    sp_port* raw = nullptr;
    if (sp_get_port_by_name(devicePath.c_str(), &raw) != SP_OK)
        return nullptr;
    if (sp_open(raw, SP_MODE_READ_WRITE) != SP_OK) {
        sp_free_port(raw);
        return nullptr;
    }
    PortHandle handle(raw);
    int fd = -1;
    if (sp_get_port_handle(raw, &fd) != SP_OK)
        return nullptr;
    std::unique_ptr<SerialPort> port(new SerialPort(std::move(handle), fd, devicePath));
    // The lock comes before any setting, so a port that another program holds
    // is left exactly as that program set it.
    if (!port->takeExclusively() || !applySettings(port->port_.get(), config))
        return nullptr;
    port->clearHardwareFlowControl();
    return port;
}

SerialPort::SerialPort(PortHandle port, int fd, std::string devicePath)
    : port_(std::move(port)), fd_(fd), devicePath_(std::move(devicePath))
{
}

SerialPort::~SerialPort()
{
    // The exclusive flag lives on the tty, not on our descriptor: drop it so
    // the next program (not running as root) can open the port.
    ioctl(fd_, TIOCNXCL);
}

// TIOCEXCL keeps other programs out but not another root process; the flock
// is what keeps the port ours there, and tells us it is someone else's.
bool SerialPort::takeExclusively()
{
    return flock(fd_, LOCK_EX | LOCK_NB) == 0 && ioctl(fd_, TIOCEXCL) == 0;
}

// libserialport 0.1.1 clears the RTS/CTS flag in the wrong termios field, so
// a port that a previous program left with hardware flow control keeps it and
// RTS cannot be driven. Clear it on the descriptor ourselves.
void SerialPort::clearHardwareFlowControl()
{
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0 || (settings.c_cflag & CRTSCTS) == 0)
        return;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tcsetattr(fd_, TCSANOW, &settings);
}

bool SerialPort::configure(const PortConfig& config)
{
    if (!applySettings(port_.get(), config))
        return false;
    clearHardwareFlowControl();
    return true;
}

void SerialPort::setDtr(bool on)
{
    sp_set_dtr(port_.get(), on ? SP_DTR_ON : SP_DTR_OFF);
}

void SerialPort::setRts(bool on)
{
    sp_set_rts(port_.get(), on ? SP_RTS_ON : SP_RTS_OFF);
}

void SerialPort::setBreak(bool on)
{
    if (on)
        sp_start_break(port_.get());
    else
        sp_end_break(port_.get());
}

bool SerialPort::cts()
{
    sp_signal signals{};
    return sp_get_signals(port_.get(), &signals) == SP_OK && (signals & SP_SIG_CTS) != 0;
}

} // namespace libport::serial
