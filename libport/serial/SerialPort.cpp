// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/SerialPort.h"

#include "libport/serial/DeviceName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <libserialport.h>
#include <limits>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace libport::serial {
namespace {

using Kind = OpenFailure::Kind;

// Links followed, at most, to find a name libserialport accepts.
constexpr int kMaxLinks = 40;

// Samples timed at the opening where each one asks a USB device: the least is its cost.
constexpr int kCostSamples = 3;

// Whether the driver's count may be trusted at all, once proven: not a USB
// adapter's, not a polled UART's (at most one change per poll), not one that
// cannot see CTS. A driver the view does not know is never taken for an
// 8250: one that counts levels in a threaded handler and returns that cached
// level to TIOCMGET (sc16is7xx) passes the watcher's parity proof while it
// loses every pair of changes inside its latency. Only the user's loopback
// check of the adapter lets such a port count.
bool Countable(const CtsView& view, bool onUsb)
{
    if (onUsb || view.Sight() == PORT_SIGHT_NONE) {
        return false;
    }
    if (!view.Known()) {
        return view.ProvenHz() > 0;
    }
    return view.Counting() == PORT_COUNTING_DELTA || view.Counting() == PORT_COUNTING_LEVEL;
}

struct ConfigDeleter {
    void operator()(sp_port_config* config) const { sp_free_config(config); }
};

sp_parity ToSpParity(common::Parity parity)
{
    switch (parity) {
    case common::Parity::Even:
        return SP_PARITY_EVEN;
    case common::Parity::Odd:
        return SP_PARITY_ODD;
    case common::Parity::None:
        break;
    }
    return SP_PARITY_NONE;
}

// Every field is set explicitly: libserialport 0.1.1's sp_new_config leaves
// XON/XOFF uninitialised, and sp_set_config then fails with SP_ERR_ARG.
bool ApplySettings(sp_port* port, const common::PortConfig& config)
{
    sp_port_config* raw = nullptr;
    if (sp_new_config(&raw) != SP_OK) {
        return false;
    }
    std::unique_ptr<sp_port_config, ConfigDeleter> settings(raw);
    return sp_set_config_baudrate(raw, static_cast<int>(config.baud)) == SP_OK &&
           sp_set_config_bits(raw, static_cast<int>(config.dataBits)) == SP_OK &&
           sp_set_config_parity(raw, ToSpParity(config.parity)) == SP_OK &&
           sp_set_config_stopbits(raw, static_cast<int>(config.stopBits)) == SP_OK &&
           sp_set_config_flowcontrol(raw, SP_FLOWCONTROL_NONE) == SP_OK && sp_set_config(port, raw) == SP_OK;
}

Kind KindOfOpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO: // a ttyS node with no UART behind it
        return Kind::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return Kind::NoAccess;
    case EBUSY: // another program's TIOCEXCL
        return Kind::Busy;
    default:
        return Kind::Other;
    }
}

bool Refuse(OpenFailure& failure, Kind kind, int error = 0)
{
    failure = OpenFailure{kind, error, {}};
    return false;
}

// libserialport 0.1.1 refuses a link (/dev/serial/by-id/... as udev names an
// adapter): ask with the name as given, and only when refused follow its
// links one at a time. Not straight to the end: an emulated device's node is
// itself a link to a pty, and libserialport refuses the pty.
sp_port* PortNamed(const std::string& path)
{
    std::string name = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        sp_port* raw = nullptr;
        if (sp_get_port_by_name(name.c_str(), &raw) == SP_OK) {
            return raw;
        }
        auto target = DeviceName::FollowLink(name);
        if (!target) {
            return nullptr;
        }
        name = *target;
    }
    return nullptr;
}

} // namespace

void SerialPort::PortDeleter::operator()(sp_port* port) const
{
    sp_close(port);
    sp_free_port(port);
}

void SerialPort::UnopenedDeleter::operator()(sp_port* port) const
{
    sp_free_port(port);
}

SerialPort::Guard::~Guard()
{
    ::close(fd_);
}

// Nothing may reach the device before we know it is not another program's:
// libserialport's sp_open already writes raw settings and HUPCL. So a
// descriptor of our own comes first (non-blocking, so no wait for carrier;
// no controlling terminal) and takes the flock, and the tty's exclusive flag
// is checked: a program running as root passes the open() of a port that
// another keeps exclusive, and only the flag tells. Only then does
// libserialport open the port, and we set the exclusive flag ourselves.
// What the open() itself does is the kernel's: on a real UART it raises DTR
// and RTS for any opener whose open() is allowed.
std::unique_ptr<SerialPort> SerialPort::Open(const std::string& devicePath, const common::PortConfig& config,
                                             OpenFailure& failure, const PortInventory& inventory,
                                             const std::string& procRoot,
                                             const std::optional<PortProfile::Proof>& proof)
{
    // Looking the name up reads sysfs only. Our descriptor opens the name
    // libserialport accepted, so both descriptors are of the same node.
    UnopenedPort named(PortNamed(devicePath));
    const char* openName = named ? sp_get_port_name(named.get()) : devicePath.c_str();
    int fd = ::open(openName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Refuse(failure, KindOfOpenError(errno), errno);
        return nullptr;
    }
    auto guard = std::make_unique<Guard>(fd);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        Refuse(failure, Kind::NotSerial);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Refuse(failure, errno == EWOULDBLOCK ? Kind::Busy : Kind::Other, errno);
        return nullptr;
    }
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        Refuse(failure, errno == ENOTTY || errno == EINVAL ? Kind::NotSerial : Kind::Other, errno);
        return nullptr;
    }
    if (exclusive != 0) {
        Refuse(failure, Kind::Busy);
        return nullptr;
    }
    // A tty that libserialport does not take for a serial port (a console, a pty).
    if (!named) {
        Refuse(failure, Kind::NotSerial);
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new SerialPort(std::move(guard), devicePath));
    // By the name libserialport accepted: the node itself, where a link's own
    // name may not show which device it leads to.
    port->view_ = CtsView::Of(inventory.SysRoot(), openName);
    if (proof) {
        port->view_.SetProven(proof->hz, proof->narrowestNs);
    }
    bool mayCount = Countable(port->view_, inventory.OnUsb(openName));
    if (!port->Attach(std::move(named), config, failure, mayCount, procRoot)) {
        return nullptr;
    }
    if (port->view_.AsksDevice()) {
        port->MeasureSampleCost();
    }
    return port;
}

SerialPort::SerialPort(std::unique_ptr<Guard> guard, std::string devicePath)
    : guard_(std::move(guard)), devicePath_(std::move(devicePath)),
      resolvedPath_(DeviceName::Resolved(devicePath_))
{
}

bool SerialPort::Attach(UnopenedPort named, const common::PortConfig& config, OpenFailure& failure,
                        bool mayCount, const std::string& procRoot)
{
    if (sp_open(named.get(), SP_MODE_READ_WRITE) != SP_OK) {
        int error = sp_last_error_code();
        return Refuse(failure, KindOfOpenError(error), error);
    }
    port_.reset(named.release());
    // The count's watcher opens the device once more: before the exclusive
    // flag, which would keep that open() out.
    int portFd = -1;
    if (mayCount && sp_get_port_handle(port_.get(), &portFd) == SP_OK) {
        counter_ = CtsCounter::ForPort(portFd, sp_get_port_name(port_.get()),
                                       view_.Known() ? view_.Counting() : PORT_COUNTING_LEVEL, procRoot);
    }
    // After sp_open: set before it, the flag would keep libserialport's own
    // open() out too when we do not run as root.
    if (ioctl(guard_->Fd(), TIOCEXCL) != 0) {
        return Refuse(failure, Kind::Other, errno);
    }
    exclusiveSet_ = true;
    if (!ApplySettings(port_.get(), config)) {
        return Refuse(failure, Kind::SettingsRefused);
    }
    ClearHardwareFlowControl();
    if (counter_) {
        counter_->Start();
    }
    return true;
}

SerialPort::~SerialPort()
{
    // The watchers end (and let go of their descriptors) before anything else closes.
    counter_.reset();
    // The exclusive flag lives on the tty, not on a descriptor: drop it so the
    // next program (not running as root) can open the port. Only when this
    // port set it, and while the lock is still ours (the guard goes last): a
    // port that another program keeps exclusive must stay so.
    if (exclusiveSet_) {
        ioctl(guard_->Fd(), TIOCNXCL);
    }
}

// libserialport 0.1.1 clears the RTS/CTS flag in the wrong termios field, so
// a port that a previous program left with hardware flow control keeps it and
// RTS cannot be driven. Clear it on the descriptor ourselves.
void SerialPort::ClearHardwareFlowControl()
{
    termios settings{};
    if (tcgetattr(guard_->Fd(), &settings) != 0 || (settings.c_cflag & CRTSCTS) == 0) {
        return;
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tcsetattr(guard_->Fd(), TCSANOW, &settings);
}

bool SerialPort::Configure(const common::PortConfig& config)
{
    bool applied = ApplySettings(port_.get(), config);
    if (applied) {
        ClearHardwareFlowControl();
    }
    // Settings set again end the count for the rest of the opening, whether
    // or not the device took them; the modem-status interrupt goes off also
    // where the kernel skipped the same settings (see SettingsChanged).
    if (counter_) {
        counter_->SettingsChanged();
    }
    return applied;
}

void SerialPort::Rearm()
{
    if (!counter_) {
        return;
    }
    counter_->Rearm();
    counter_->AwaitArmed(kArmLimit);
}

std::int16_t SerialPort::CtsWait(bool level, std::int32_t timeoutUs)
{
    // Only where the port's count is proven: its watcher's wait sees every
    // change the driver counts. A cached port's wait (pl2303, ch341) would
    // be woken by its status packets, but the changes that come while the
    // caller samples and waits again are lost unseen, and a sampled reading
    // that lost them would not be marked.
    if (failed_ || !counter_ || !counter_->CanWait()) {
        return -1;
    }
    bool now = Cts();
    if (failed_) {
        return -1;
    }
    if (now != level) {
        return 1;
    }
    const auto limit = std::chrono::microseconds(timeoutUs);
    counter_->AwaitChange(limit);
    now = Cts();
    if (failed_) {
        return -1;
    }
    return now != level ? 1 : 0;
}

std::optional<std::vector<EdgeRing::Change>> SerialPort::TakeEdges(std::size_t most)
{
    if (failed_ || !counter_) {
        return std::nullopt;
    }
    return counter_->TakeEdges(most);
}

// A sample that asks the device costs a USB round trip: the least of a few
// is what one costs at best, and what the view tells.
void SerialPort::MeasureSampleCost()
{
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < kCostSamples; ++i) {
        int bits = 0;
        auto asked = std::chrono::steady_clock::now();
        if (ioctl(guard_->Fd(), TIOCMGET, &bits) != 0) {
            return;
        }
        auto took = std::chrono::steady_clock::now() - asked;
        least =
            std::min<std::int64_t>(least, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    view_.SetSampleCostNs(least);
}

void SerialPort::NoteLineResult(int result)
{
    if (result != SP_OK) {
        failed_ = true;
    }
}

void SerialPort::SetDtr(bool on)
{
    NoteLineResult(sp_set_dtr(port_.get(), on ? SP_DTR_ON : SP_DTR_OFF));
}

void SerialPort::SetRts(bool on)
{
    NoteLineResult(sp_set_rts(port_.get(), on ? SP_RTS_ON : SP_RTS_OFF));
}

void SerialPort::SetBreak(bool on)
{
    NoteLineResult(on ? sp_start_break(port_.get()) : sp_end_break(port_.get()));
}

bool SerialPort::Cts()
{
    sp_signal signals{};
    sp_return result = sp_get_signals(port_.get(), &signals);
    NoteLineResult(result);
    return result == SP_OK && (signals & SP_SIG_CTS) != 0;
}

port_count_answer SerialPort::CtsCount(const common::MonotonicClock& clock, port_cts_count& out)
{
    if (failed_ || !counter_) {
        return PORT_SAMPLES;
    }
    switch (counter_->Read(clock, out)) {
    case CtsCounter::Answer::Counted:
        return PORT_COUNTS;
    case CtsCounter::Answer::DeviceFailed:
        failed_ = true;
        break;
    case CtsCounter::Answer::Samples:
        break;
    }
    return PORT_SAMPLES;
}

} // namespace libport::serial
