// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EmulatedSerial.h"

#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>

namespace tests {
namespace {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// The modem lines of one device. The ioctl handler runs on umockdev's thread
// while the test reads and sets them: everything is atomic, nothing blocks.
struct Line {
    std::atomic<int> modemBits{0};
    std::atomic<bool> breakOn{false};
    std::atomic<bool> answering{true};
    std::atomic<long> ctsReads{0};
};

// The int an ioctl's argument points to, copied from the client and synced
// back by umockdev_ioctl_client_complete.
GObjectPtr<UMockdevIoctlData> resolveInt(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    return GObjectPtr<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr));
}

bool handleModemIoctl(Line& line, UMockdevIoctlClient* client, gulong request)
{
    if (request == TIOCSBRK || request == TIOCCBRK) {
        line.breakOn = request == TIOCSBRK;
        return true;
    }
    auto data = resolveInt(client);
    if (!data)
        return false;
    int* bits = reinterpret_cast<int*>(data->data);
    switch (request) {
    case TIOCMGET:
        ++line.ctsReads;
        *bits = line.modemBits.load();
        return true;
    case TIOCMBIS:
        line.modemBits.fetch_or(*bits & (TIOCM_DTR | TIOCM_RTS));
        return true;
    case TIOCMBIC:
        line.modemBits.fetch_and(~(*bits & (TIOCM_DTR | TIOCM_RTS)));
        return true;
    case TIOCMSET: {
        int outputs = *bits & (TIOCM_DTR | TIOCM_RTS);
        int present = line.modemBits.load();
        while (
            !line.modemBits.compare_exchange_weak(present, (present & ~(TIOCM_DTR | TIOCM_RTS)) | outputs)) {
        }
        return true;
    }
    default:
        return false;
    }
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer lineState)
{
    Line& line = *static_cast<Line*>(lineState);
    gulong request = umockdev_ioctl_client_get_request(client);
    if (!line.answering) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    switch (request) {
    case TIOCMGET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET:
    case TIOCSBRK:
    case TIOCCBRK:
        if (handleModemIoctl(line, client, request))
            umockdev_ioctl_client_complete(client, 0, 0);
        else
            umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    default: {
        // Everything else (TIOCEXCL, TIOCNXCL, ...) is the pty's to answer.
        int error = 0;
        int result = umockdev_ioctl_client_execute(client, &error, nullptr);
        umockdev_ioctl_client_complete(client, result, error);
        return TRUE;
    }
    }
}

std::string usbDevicePath(std::size_t index)
{
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(index + 1);
}

std::string ttySysPath(const std::string& name, std::size_t index)
{
    std::string usb = usbDevicePath(index);
    return usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0/" + name + "/tty/" + name;
}

// An FTDI adapter as the kernel shows it: the tty, its usb-serial port (with
// the driver), the interface, and the USB device with its maker and product.
std::string sysfsRecord(const std::string& name, std::size_t index)
{
    std::string usb = usbDevicePath(index);
    std::string interface = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
    std::string minor = std::to_string(index);
    return "P: " + ttySysPath(name, index) + "\nN: " + name + "\nE: DEVNAME=/dev/" + name +
           "\nE: SUBSYSTEM=tty\nE: MAJOR=188\nE: MINOR=" + minor + "\nA: dev=188:" + minor +
           "\nL: device=../../../" + name + "\n\nP: " + interface + "/" + name +
           "\nE: DRIVER=ftdi_sio\nE: SUBSYSTEM=usb-serial\nL: "
           "driver=../../../../../../../bus/usb-serial/drivers/ftdi_sio"
           "\n\nP: " +
           interface +
           "\nE: DRIVER=ftdi_sio\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface"
           "\n\nP: " +
           usb +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=0403\nA: idProduct=6001"
           "\nA: manufacturer=FTDI\nA: product=FT232R USB UART\nA: serial=PLOSTERA" +
           minor + "\n";
}

} // namespace

// One plugging-in of a device: its line and the handler that plays it. An
// unplugged one stays (not answering) until the end, as umockdev's thread may
// still hold it and descriptors opened before the unplug still reach it.
struct Plug {
    std::unique_ptr<Line> line = std::make_unique<Line>();
    GObjectPtr<UMockdevIoctlBase> handler{umockdev_ioctl_base_new()};
};

struct EmulatedSerial::Impl {
    GObjectPtr<UMockdevTestbed> testbed;
    std::vector<std::string> names;
    std::vector<std::size_t> numbers; ///< the minor and USB address each device has now
    std::size_t nextNumber = 0;
    std::vector<std::vector<Plug>> plugs;
    std::vector<bool> present;
    std::jthread ctsDriver;

    Line& line(std::size_t device) const { return *plugs.at(device).back().line; }
    int master(std::size_t device) const
    {
        return umockdev_testbed_get_dev_fd(testbed.get(), ("/dev/" + names.at(device)).c_str());
    }
    std::string root() const
    {
        std::unique_ptr<gchar, decltype(&g_free)> dir(umockdev_testbed_get_root_dir(testbed.get()), g_free);
        return dir.get();
    }

    void plugIn(std::size_t device)
    {
        const std::string& name = names.at(device);
        GError* rawError = nullptr;
        if (!umockdev_testbed_add_from_string(testbed.get(), sysfsRecord(name, numbers.at(device)).c_str(),
                                              &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev device: ") + error->message);
        }
        Plug& plug = plugs.at(device).emplace_back();
        g_signal_connect(plug.handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), plug.line.get());
        if (!umockdev_testbed_attach_ioctl(testbed.get(), ("/dev/" + name).c_str(), plug.handler.get(),
                                           &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev ioctl handler: ") + error->message);
        }
        // The stable name udev gives an adapter, relative as udev makes it.
        std::filesystem::path byId = root() + "/dev/serial/by-id";
        std::filesystem::create_directories(byId);
        std::filesystem::create_symlink("../../" + name, byId / stableLinkName(device));
        present.at(device) = true;
    }

    std::string stableLinkName(std::size_t device) const
    {
        return "usb-FTDI_FT232R_USB_UART_PLOSTERA" + std::to_string(device) + "-if00-port0";
    }
};

EmulatedSerial::EmulatedSerial(std::vector<std::string> deviceNames) : impl_(std::make_unique<Impl>())
{
    if (!preloaded())
        throw std::runtime_error("EmulatedSerial needs LD_PRELOAD=libumockdev-preload.so.0");
    impl_->testbed.reset(umockdev_testbed_new());
    impl_->names = std::move(deviceNames);
    impl_->plugs.resize(impl_->names.size());
    impl_->present.resize(impl_->names.size());
    for (std::size_t i = 0; i < impl_->names.size(); ++i) {
        impl_->numbers.push_back(impl_->nextNumber++);
        impl_->plugIn(i);
    }
}

EmulatedSerial::~EmulatedSerial()
{
    stopCts();
    // The testbed goes first: it stops umockdev's thread, which uses the
    // handlers and the line states.
    impl_->testbed.reset();
}

// umockdev_in_mock_environment() answers only once a testbed exists; the
// mapped libraries say it before anything is created.
bool EmulatedSerial::preloaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libumockdev-preload.so") != std::string::npos)
            return true;
    return false;
}

std::size_t EmulatedSerial::size() const
{
    return impl_->names.size();
}

std::string EmulatedSerial::devicePath(std::size_t device) const
{
    return "/dev/" + impl_->names.at(device);
}

std::string EmulatedSerial::stableName(std::size_t device) const
{
    return "/dev/serial/by-id/" + impl_->stableLinkName(device);
}

std::string EmulatedSerial::testbedRoot() const
{
    return impl_->root();
}

void EmulatedSerial::unplug(std::size_t device)
{
    if (!impl_->present.at(device))
        return;
    stopCts();
    impl_->line(device).answering = false;
    const std::string& name = impl_->names.at(device);
    std::size_t number = impl_->numbers.at(device);
    std::filesystem::remove(impl_->root() + "/dev/serial/by-id/" + impl_->stableLinkName(device));
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + ttySysPath(name, number)).c_str());
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + usbDevicePath(number)).c_str());
    impl_->present.at(device) = false;
}

// The kernel gives an adapter plugged in again a new tty while the old one is
// still held open, and udev points the stable name at it: so does this (and
// umockdev cannot make a node of the old name again while its pty lives).
void EmulatedSerial::replug(std::size_t device)
{
    if (impl_->present.at(device))
        return;
    impl_->numbers.at(device) = impl_->nextNumber++;
    impl_->names.at(device) = "ttyUSB" + std::to_string(impl_->numbers.at(device));
    impl_->plugIn(device);
}

void EmulatedSerial::mapPorts() const
{
    for (std::size_t i = 0; i < size(); ++i)
        setenv(("PORT_COM" + std::to_string(i + 1)).c_str(), devicePath(i).c_str(), 1);
}

std::vector<std::string> EmulatedSerial::portEnvironment() const
{
    std::vector<std::string> mapping;
    for (std::size_t i = 0; i < size(); ++i)
        mapping.push_back("PORT_COM" + std::to_string(i + 1) + "=" + devicePath(i));
    return mapping;
}

void EmulatedSerial::setCts(std::size_t device, bool asserted)
{
    auto& bits = impl_->line(device).modemBits;
    if (asserted)
        bits.fetch_or(TIOCM_CTS);
    else
        bits.fetch_and(~TIOCM_CTS);
}

void EmulatedSerial::driveCts(std::size_t device, double hz)
{
    stopCts();
    impl_->line(device);
    auto halfPeriod = std::chrono::duration<double>(0.5 / hz);
    impl_->ctsDriver = std::jthread([this, device, halfPeriod](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        for (bool high = true; !stop.stop_requested(); high = !high) {
            setCts(device, high);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(halfPeriod);
            std::this_thread::sleep_until(next);
        }
    });
}

void EmulatedSerial::stopCts()
{
    if (impl_->ctsDriver.joinable()) {
        impl_->ctsDriver.request_stop();
        impl_->ctsDriver.join();
    }
}

bool EmulatedSerial::dtr(std::size_t device) const
{
    return (impl_->line(device).modemBits & TIOCM_DTR) != 0;
}

bool EmulatedSerial::rts(std::size_t device) const
{
    return (impl_->line(device).modemBits & TIOCM_RTS) != 0;
}

bool EmulatedSerial::breakOn(std::size_t device) const
{
    return impl_->line(device).breakOn;
}

long EmulatedSerial::ctsReads(std::size_t device) const
{
    return impl_->line(device).ctsReads;
}

void EmulatedSerial::setAnswering(std::size_t device, bool answering)
{
    impl_->line(device).answering = answering;
}

termios EmulatedSerial::settings(std::size_t device) const
{
    termios present{};
    if (tcgetattr(impl_->master(device), &present) != 0)
        throw std::runtime_error("tcgetattr on the pty master failed");
    return present;
}

void EmulatedSerial::setSettings(std::size_t device, const termios& settings)
{
    if (tcsetattr(impl_->master(device), TCSANOW, &settings) != 0)
        throw std::runtime_error("tcsetattr on the pty master failed");
}

} // namespace tests
