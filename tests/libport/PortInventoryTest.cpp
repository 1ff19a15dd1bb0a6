// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports a reason lists, found in a sysfs tree built here as the
// kernel lays one out, without opening any device.
#include "libport/serial/PortInventory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;
using libport::serial::PortInventory;

class FakeSysfs {
public:
    // Both roots start with the folders the inventory walks: class/tty under sys, and serial/by-id
    // under dev.
    FakeSysfs()
    {
        fs::create_directories(sys() + "/class/tty");
        fs::create_directories(dev() + "/serial/by-id");
    }
    ~FakeSysfs() { fs::remove_all(root_); }

    std::string sys() const { return root_ + "/sys"; }
    std::string dev() const { return root_ + "/dev"; }

    /// A tty in /sys/class/tty: a link to its class device below devicePath,
    /// whose `device` link points up to devicePath (none when empty).
    void addTty(const std::string& name, const std::string& devicePath, const std::string& driver,
                const std::string& type = "")
    {
        // An empty devicePath makes a virtual tty under /devices/virtual/tty. For example, ttyS0
        // with "/devices/pnp0/00:05" gets the class device /devices/pnp0/00:05/tty/ttyS0.
        std::string classDevice =
            devicePath.empty() ? "/devices/virtual/tty/" + name : devicePath + "/tty/" + name;
        fs::create_directories(sys() + classDevice);
        // classDevice starts with "/", so "../.." plus it climbs from sys/class/tty back to sys
        // and then down to the class device.
        fs::create_symlink("../.." + classDevice, sys() + "/class/tty/" + name);
        if (!devicePath.empty()) {
            // Relative to the class device folder, devicePath is "../.." for ttyS0. The device
            // link therefore resolves inside the fake tree, not the real /sys.
            fs::create_symlink(fs::path(devicePath).lexically_relative(classDevice),
                               sys() + classDevice + "/device");
            fs::create_directories(sys() + "/bus/drivers/" + driver);
            // The driver link is built the same way, relative to the device's own folder.
            fs::create_symlink(fs::path("/bus/drivers/" + driver).lexically_relative(devicePath),
                               sys() + devicePath + "/driver");
        }
        if (!type.empty()) {
            // A type file is written only when a type is given. ttyS1's "0" is the case the test
            // expects to be left out.
            std::ofstream(sys() + classDevice + "/type") << type << "\n";
        }
    }
    void addUsbDevice(const std::string& path, const std::string& maker, const std::string& product)
    {
        fs::create_directories(sys() + path);
        // Every USB device gets the same vendor file. Only manufacturer and product vary between
        // adapters.
        std::ofstream(sys() + path + "/idVendor") << "0403\n";
        if (!maker.empty()) {
            std::ofstream(sys() + path + "/manufacturer") << maker << "\n";
        }
        std::ofstream(sys() + path + "/product") << product << "\n";
    }
    void addStableName(const std::string& link, const std::string& name)
    {
        // From dev/serial/by-id, "../../" plus the name resolves to dev/<name>.
        fs::create_symlink("../../" + name, dev() + "/serial/by-id/" + link);
    }

private:
    // The process id keeps concurrent runs from sharing one scratch tree.
    std::string root_ = testing::TempDir() + "sysfs_" + std::to_string(getpid());
};

TEST(PortInventory, ListsPortsWithHardwareAndDescribesAdapters)
{
    FakeSysfs tree;
    tree.addTty("ttyS0", "/devices/pnp0/00:05", "serial", "4");
    tree.addTty("ttyS1", "/devices/platform/serial8250", "serial8250", "0"); // no UART there
    tree.addTty("tty1", "", "");                                             // a virtual terminal
    tree.addTty("console", "", "");
    std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    tree.addUsbDevice(usb, "FTDI", "FT232R USB UART");
    tree.addTty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0", "ftdi_sio");
    std::string acm = "/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    tree.addUsbDevice(acm, "", "Pico");
    tree.addTty("ttyACM0", acm + "/1-3:1.0", "cdc_acm");
    tree.addStableName("usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "ttyUSB0");

    // Only the fake roots are handed in, so no real device is read.
    auto ports = PortInventory(tree.sys(), tree.dev()).List();

    // Of the six ttys, only these three are listed. ttyS1 is the one with type 0, and tty1 and
    // console have no device link.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].device, tree.dev() + "/ttyACM0");
    // ttyACM0's USB device has no manufacturer, so its description is the product alone. ttyUSB0
    // gets the manufacturer, then the product, found two folders above its device.
    EXPECT_EQ(ports[0].description, "Pico");
    EXPECT_EQ(ports[0].stableName, "");
    EXPECT_EQ(ports[1].device, tree.dev() + "/ttyS0");
    EXPECT_EQ(ports[1].description, "") << "not a USB device";
    EXPECT_EQ(ports[2].device, tree.dev() + "/ttyUSB0");
    EXPECT_EQ(ports[2].description, "FTDI FT232R USB UART");
    EXPECT_EQ(ports[2].stableName, tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
}

TEST(PortInventory, NoSysfsNoPorts)
{
    // Missing roots must give an empty list rather than an error.
    EXPECT_TRUE(PortInventory("/nonexistent/sys", "/nonexistent/dev").List().empty());
}

} // namespace
} // namespace tests
