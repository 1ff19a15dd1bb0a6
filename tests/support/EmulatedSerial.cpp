#include "tests/support/EmulatedSerial.h"

#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

std::string sysfsRecord(const std::string& name, std::size_t index)
{
    std::string port = "1-" + std::to_string(index + 1);
    return "P: /devices/pci0000:00/0000:00:14.0/usb1/" + port + "/" + port + ":1.0/" + name + "/tty/" + name +
           "\nN: " + name + "\nE: DEVNAME=/dev/" + name +
           "\nE: SUBSYSTEM=tty\nE: MAJOR=188\nE: MINOR=" + std::to_string(index) +
           "\nA: dev=188:" + std::to_string(index) + "\n";
}

} // namespace

struct EmulatedSerial::Impl {
    GObjectPtr<UMockdevTestbed> testbed;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<GObjectPtr<UMockdevIoctlBase>> handlers;
    std::jthread ctsDriver;

    Line& line(std::size_t device) const { return *lines.at(device); }
    int master(std::size_t device) const
    {
        return umockdev_testbed_get_dev_fd(testbed.get(), ("/dev/" + names.at(device)).c_str());
    }
};

EmulatedSerial::EmulatedSerial(std::vector<std::string> deviceNames) : impl_(std::make_unique<Impl>())
{
    if (!preloaded())
        throw std::runtime_error("EmulatedSerial needs LD_PRELOAD=libumockdev-preload.so.0");
    impl_->testbed.reset(umockdev_testbed_new());
    impl_->names = std::move(deviceNames);
    for (std::size_t i = 0; i < impl_->names.size(); ++i) {
        GError* rawError = nullptr;
        if (!umockdev_testbed_add_from_string(impl_->testbed.get(), sysfsRecord(impl_->names[i], i).c_str(),
                                              &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev device: ") + error->message);
        }
        auto& line = impl_->lines.emplace_back(std::make_unique<Line>());
        auto& handler = impl_->handlers.emplace_back(umockdev_ioctl_base_new());
        g_signal_connect(handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), line.get());
        if (!umockdev_testbed_attach_ioctl(impl_->testbed.get(), devicePath(i).c_str(), handler.get(),
                                           &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev ioctl handler: ") + error->message);
        }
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
