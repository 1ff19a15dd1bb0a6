// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EmulatedSerial.h"

#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/serial.h>
#include <mutex>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>

namespace tests {
namespace {

using Counting = EmulatedSerial::Model::Counting;
using Bus = EmulatedSerial::Model::Bus;

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

constexpr int outputBits = TIOCM_DTR | TIOCM_RTS;

// One device's driver: its modem lines, its count of CTS changes and the
// TIOCMWAITs it holds. The ioctl handler runs on umockdev's thread while the
// test reads and sets the lines: level, count and waits change together under
// one lock, so no reader sees a level without the count that goes with it.
class Line {
public:
    explicit Line(Counting counting) : counting_(counting) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int modemBits() const
    {
        std::lock_guard lock(mutex_);
        return bits_;
    }
    void changeOutputs(int set, int clear)
    {
        std::lock_guard lock(mutex_);
        bits_ = (bits_ & ~(clear & outputBits)) | (set & outputBits);
    }

    void setCts(bool asserted)
    {
        std::lock_guard lock(mutex_);
        if (((bits_ & TIOCM_CTS) != 0) == asserted)
            return;
        bits_ ^= TIOCM_CTS;
        changedLocked(false);
    }
    void glitch()
    {
        std::lock_guard lock(mutex_);
        bits_ ^= TIOCM_CTS;
        changedLocked(false);
        bits_ ^= TIOCM_CTS;
        changedLocked(true);
    }

    /// False when the driver keeps no count (ENOTTY).
    bool answersCounters() const { return counting_ != Counting::None; }
    std::uint32_t changes() const
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    void setChanges(std::uint32_t changes)
    {
        std::lock_guard lock(mutex_);
        changes_ = changes;
    }

    /// Holds a TIOCMIWAIT until the count moves (the mask may only ask for CTS here).
    void hold(UMockdevIoctlClient* client)
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        g_object_ref(client);
        waits_.emplace_back(client);
    }
    void endWaits(long result, int error)
    {
        std::lock_guard lock(mutex_);
        endWaitsLocked(result, error);
    }
    std::size_t pendingWaits() const
    {
        std::lock_guard lock(mutex_);
        return waits_.size();
    }

    std::atomic<bool> breakOn{false};
    std::atomic<bool> answering{true};
    std::atomic<long> ctsReads{0};
    std::atomic<long> countRequests{0};

private:
    // One change of CTS, counted as the driver would; glitchTail: the second
    // change of a glitch, which a latch merges into the first.
    void changedLocked(bool glitchTail)
    {
        bool counts = counting_ == Counting::Always || counting_ == Counting::Doubling ||
                      (armed_ && (counting_ == Counting::AfterWait || counting_ == Counting::Merging));
        if (!counts || (glitchTail && counting_ == Counting::Merging))
            return;
        changes_ += counting_ == Counting::Doubling ? 2 : 1;
        endWaitsLocked(0, 0);
    }
    void endWaitsLocked(long result, int error)
    {
        for (auto& client : waits_)
            umockdev_ioctl_client_complete(client.get(), result, error);
        waits_.clear();
    }

    const Counting counting_;
    mutable std::mutex mutex_;
    int bits_ = 0;
    std::uint32_t changes_ = 0;
    bool armed_ = false;
    std::vector<GObjectPtr<UMockdevIoctlClient>> waits_;
};

// The memory an ioctl's argument points to, copied from the client and
// synced back by umockdev_ioctl_client_complete.
GObjectPtr<UMockdevIoctlData> resolveArg(UMockdevIoctlClient* client, std::size_t size)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    return GObjectPtr<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, size, nullptr));
}

bool handleModemIoctl(Line& line, UMockdevIoctlClient* client, gulong request)
{
    if (request == TIOCSBRK || request == TIOCCBRK) {
        line.breakOn = request == TIOCSBRK;
        return true;
    }
    auto data = resolveArg(client, sizeof(int));
    if (!data)
        return false;
    int* bits = reinterpret_cast<int*>(data->data);
    switch (request) {
    case TIOCMGET:
        ++line.ctsReads;
        *bits = line.modemBits();
        return true;
    case TIOCMBIS:
        line.changeOutputs(*bits, 0);
        return true;
    case TIOCMBIC:
        line.changeOutputs(0, *bits);
        return true;
    case TIOCMSET:
        line.changeOutputs(*bits, outputBits);
        return true;
    default:
        return false;
    }
}

// TIOCGICOUNT answers with the CTS count (the other counters stay 0);
// TIOCMIWAIT is held until the count moves. A driver without counters
// refuses both, as a pty does.
void handleCounterIoctl(Line& line, UMockdevIoctlClient* client, gulong request)
{
    ++line.countRequests;
    if (!line.answersCounters()) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return;
    }
    if (request == TIOCMIWAIT) {
        line.hold(client);
        return;
    }
    auto data = resolveArg(client, sizeof(serial_icounter_struct));
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    serial_icounter_struct counters{};
    counters.cts = static_cast<int>(line.changes());
    std::memcpy(data->data, &counters, sizeof counters);
    umockdev_ioctl_client_complete(client, 0, 0);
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
    case TIOCGICOUNT:
    case TIOCMIWAIT:
        handleCounterIoctl(line, client, request);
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

// umockdev warns when an ioctl client it still serves is dropped: a wait
// whose caller gave up (its descriptor closed) is such a client, and nothing
// else is wrong with it.
void onGLibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (std::strstr(message, "Destroying IoctlClient with open stream") == nullptr)
        g_log_default_handler(domain, level, message, nullptr);
}

void silenceDroppedWaits()
{
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, onGLibMessage, nullptr); });
}

std::string usbDevicePath(std::size_t index)
{
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(index + 1);
}

std::string usbInterfacePath(std::size_t index)
{
    std::string usb = usbDevicePath(index);
    return usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
}

std::string uartDevicePath(std::size_t index)
{
    return "/devices/pnp0/00:" + std::to_string(10 + index);
}

// The folder that holds the tty and everything it hangs from (removed on unplug).
std::string hardwarePath(const EmulatedSerial::Model& model, std::size_t index)
{
    return model.bus == Bus::Uart ? uartDevicePath(index) : usbDevicePath(index);
}

std::string ttySysPath(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    switch (model.bus) {
    case Bus::UsbSerial:
        return usbInterfacePath(index) + "/" + name + "/tty/" + name;
    case Bus::UsbAcm:
        return usbInterfacePath(index) + "/tty/" + name;
    case Bus::Uart:
        break;
    }
    return uartDevicePath(index) + "/tty/" + name;
}

// The number the kernel ends a tty's name with: ttyS70 is 70.
unsigned nameNumber(const std::string& name)
{
    auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(name.substr(digits)));
}

std::string ttyRecord(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    std::string major = model.bus == Bus::Uart ? "4" : model.bus == Bus::UsbAcm ? "166" : "188";
    std::string minor = std::to_string(model.bus == Bus::Uart ? 64 + nameNumber(name) : index);
    std::string device = model.bus == Bus::UsbAcm ? "../.."
                         : model.bus == Bus::Uart ? "../../../00:" + std::to_string(10 + index)
                                                  : "../../../" + name;
    std::string record = "P: " + ttySysPath(model, name, index) + "\nN: " + name + "\nE: DEVNAME=/dev/" +
                         name + "\nE: SUBSYSTEM=tty\nE: MAJOR=" + major + "\nE: MINOR=" + minor +
                         "\nA: dev=" + major + ":" + minor + "\nL: device=" + device + "\n";
    if (model.bus == Bus::Uart)
        record += "A: type=4\n";
    return record;
}

// The device as the kernel shows it: the tty, what it hangs from (the
// usb-serial port with its driver, the interface, the USB device with its
// maker and product; or the UART's pnp device).
std::string sysfsRecord(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    std::string record = ttyRecord(model, name, index);
    if (model.bus == Bus::Uart)
        return record + "\nP: " + uartDevicePath(index) + "\nE: DRIVER=" + model.driver +
               "\nE: SUBSYSTEM=pnp\nA: id=PNP0501\n";
    std::string interface = usbInterfacePath(index);
    if (model.bus == Bus::UsbSerial)
        record += "\nP: " + interface + "/" + name + "\nE: DRIVER=" + model.driver +
                  "\nE: SUBSYSTEM=usb-serial\nL: driver=../../../../../../../bus/usb-serial/drivers/" +
                  model.driver + "\n";
    return record + "\nP: " + interface + "\nE: DRIVER=" + model.driver +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\nP: " + usbDevicePath(index) +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + model.vendorId +
           "\nA: manufacturer=" + model.maker + "\nA: product=" + model.product + "\nA: serial=PLOSTERA" +
           std::to_string(index) + "\n";
}

EmulatedSerial::Model usbModel(Counting counting, Bus bus, std::string driver, std::string vendorId,
                               std::string maker, std::string product)
{
    return {counting, bus, std::move(driver), std::move(vendorId), std::move(maker), std::move(product)};
}

} // namespace

EmulatedSerial::Model EmulatedSerial::Model::ftdi()
{
    return usbModel(Counting::Always, Bus::UsbSerial, "ftdi_sio", "0403", "FTDI", "FT232R USB UART");
}

EmulatedSerial::Model EmulatedSerial::Model::pl2303()
{
    return usbModel(Counting::None, Bus::UsbSerial, "pl2303", "067b", "Prolific Technology Inc.",
                    "USB-Serial Controller");
}

EmulatedSerial::Model EmulatedSerial::Model::ch341()
{
    return usbModel(Counting::None, Bus::UsbSerial, "ch341", "1a86", "QinHeng Electronics", "USB Serial");
}

EmulatedSerial::Model EmulatedSerial::Model::cp210x()
{
    return usbModel(Counting::Never, Bus::UsbSerial, "cp210x", "10c4", "Silicon Labs",
                    "CP2102 USB to UART Bridge Controller");
}

EmulatedSerial::Model EmulatedSerial::Model::cdcAcm()
{
    return usbModel(Counting::Never, Bus::UsbAcm, "cdc_acm", "2e8a", "Raspberry Pi", "Pico");
}

EmulatedSerial::Model EmulatedSerial::Model::uart8250()
{
    return uart(Counting::Merging);
}

EmulatedSerial::Model EmulatedSerial::Model::uart(Counting counting)
{
    return {counting, Bus::Uart, "serial", "", "", ""};
}

// One plugging-in of a device: its line and the handler that plays it. An
// unplugged one stays (not answering) until the end, as umockdev's thread may
// still hold it and descriptors opened before the unplug still reach it.
struct Plug {
    explicit Plug(Counting counting) : line(std::make_unique<Line>(counting)) {}
    std::unique_ptr<Line> line;
    GObjectPtr<UMockdevIoctlBase> handler{umockdev_ioctl_base_new()};
};

struct EmulatedSerial::Impl {
    GObjectPtr<UMockdevTestbed> testbed;
    std::vector<std::string> names;
    std::vector<Model> models;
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
        const Model& model = models.at(device);
        GError* rawError = nullptr;
        if (!umockdev_testbed_add_from_string(
                testbed.get(), sysfsRecord(model, name, numbers.at(device)).c_str(), &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev device: ") + error->message);
        }
        Plug& plug = plugs.at(device).emplace_back(model.counting);
        g_signal_connect(plug.handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), plug.line.get());
        if (!umockdev_testbed_attach_ioctl(testbed.get(), ("/dev/" + name).c_str(), plug.handler.get(),
                                           &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev ioctl handler: ") + error->message);
        }
        // The stable name udev gives an adapter, relative as udev makes it.
        if (model.bus != Bus::Uart) {
            std::filesystem::path byId = root() + "/dev/serial/by-id";
            std::filesystem::create_directories(byId);
            std::filesystem::create_symlink("../../" + name, byId / stableLinkName(device));
        }
        present.at(device) = true;
    }

    std::string stableLinkName(std::size_t device) const
    {
        const Model& model = models.at(device);
        std::string label = model.maker.empty() ? model.product : model.maker + " " + model.product;
        for (char& c : label)
            if (c == ' ')
                c = '_';
        return "usb-" + label + "_PLOSTERA" + std::to_string(device) + "-if00" +
               (model.bus == Bus::UsbSerial ? "-port0" : "");
    }
};

namespace {

std::vector<EmulatedSerial::Device> ftdiAdapters(std::vector<std::string> names)
{
    std::vector<EmulatedSerial::Device> devices;
    for (std::string& name : names)
        devices.push_back({std::move(name), EmulatedSerial::Model::ftdi()});
    return devices;
}

} // namespace

EmulatedSerial::EmulatedSerial(std::vector<std::string> deviceNames)
    : EmulatedSerial(ftdiAdapters(std::move(deviceNames)))
{
}

EmulatedSerial::EmulatedSerial(std::vector<Device> devices) : impl_(std::make_unique<Impl>())
{
    if (!preloaded())
        throw std::runtime_error("EmulatedSerial needs LD_PRELOAD=libumockdev-preload.so.0");
    silenceDroppedWaits();
    impl_->testbed.reset(umockdev_testbed_new());
    for (Device& device : devices) {
        impl_->names.push_back(std::move(device.name));
        impl_->models.push_back(std::move(device.model));
    }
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
    if (impl_->models.at(device).bus == Model::Bus::Uart)
        return {};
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
    setAnswering(device, false);
    const std::string& name = impl_->names.at(device);
    const Model& model = impl_->models.at(device);
    std::size_t number = impl_->numbers.at(device);
    if (model.bus != Model::Bus::Uart)
        std::filesystem::remove(impl_->root() + "/dev/serial/by-id/" + impl_->stableLinkName(device));
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + ttySysPath(model, name, number)).c_str());
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + hardwarePath(model, number)).c_str());
    impl_->present.at(device) = false;
}

// The kernel gives an adapter plugged in again a new tty while the old one is
// still held open, and udev points the stable name at it: so does this (and
// umockdev cannot make a node of the old name again while its pty lives).
void EmulatedSerial::replug(std::size_t device)
{
    if (impl_->present.at(device))
        return;
    std::string& name = impl_->names.at(device);
    impl_->numbers.at(device) = impl_->nextNumber++;
    name = name.substr(0, name.find_first_of("0123456789")) + std::to_string(impl_->numbers.at(device));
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
    impl_->line(device).setCts(asserted);
}

void EmulatedSerial::glitchCts(std::size_t device)
{
    impl_->line(device).glitch();
}

void EmulatedSerial::driveCts(std::size_t device, double hz, std::optional<long> rises)
{
    stopCts();
    impl_->line(device);
    auto halfPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(0.5 / hz));
    if (rises)
        setCts(device, false);
    impl_->ctsDriver = std::jthread([this, device, halfPeriod, rises](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        long changes = 0;
        for (bool high = true; !stop.stop_requested() && (!rises || changes < 2 * *rises); high = !high) {
            setCts(device, high);
            ++changes;
            next += halfPeriod;
            std::this_thread::sleep_until(next);
        }
    });
}

void EmulatedSerial::awaitCts()
{
    if (impl_->ctsDriver.joinable())
        impl_->ctsDriver.join();
}

void EmulatedSerial::stopCts()
{
    if (impl_->ctsDriver.joinable()) {
        impl_->ctsDriver.request_stop();
        impl_->ctsDriver.join();
    }
}

std::uint32_t EmulatedSerial::ctsChanges(std::size_t device) const
{
    return impl_->line(device).changes();
}

void EmulatedSerial::setCtsChanges(std::size_t device, std::uint32_t changes)
{
    impl_->line(device).setChanges(changes);
}

bool EmulatedSerial::dtr(std::size_t device) const
{
    return (impl_->line(device).modemBits() & TIOCM_DTR) != 0;
}

bool EmulatedSerial::rts(std::size_t device) const
{
    return (impl_->line(device).modemBits() & TIOCM_RTS) != 0;
}

bool EmulatedSerial::breakOn(std::size_t device) const
{
    return impl_->line(device).breakOn;
}

long EmulatedSerial::ctsReads(std::size_t device) const
{
    return impl_->line(device).ctsReads;
}

long EmulatedSerial::countRequests(std::size_t device) const
{
    return impl_->line(device).countRequests;
}

std::size_t EmulatedSerial::pendingWaits(std::size_t device) const
{
    return impl_->line(device).pendingWaits();
}

void EmulatedSerial::setAnswering(std::size_t device, bool answering)
{
    Line& line = impl_->line(device);
    line.answering = answering;
    if (!answering)
        line.endWaits(-1, EIO);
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
