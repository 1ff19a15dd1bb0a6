// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/PortInventory.h"

#include "libport/serial/DeviceName.h"
#include "libport/serial/SysfsFile.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace libport::serial {
namespace {

// Levels above a tty's device where its USB device may sit: ttyUSB's is the
// interface's child (port, interface, device), ttyACM's the interface itself.
constexpr int kUsbLevels = 4;

// Deleter for unique_ptr, so the directory is closed on every return path of EntriesOf.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// A folder that is missing or cannot be opened yields an empty list, so callers simply find
// nothing; names come in readdir order, unsorted.
std::vector<std::string> EntriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) {
        return names;
    }
    while (dirent* entry = readdir(handle.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// "/sys/devices/usb1/1-1" gives "/sys/devices/usb1"; a name with no slash, or one directly under
// the root, gives "/".
std::string ParentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

PortInventory::PortInventory(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot))
{
}

std::vector<PortInventory::Port> PortInventory::List() const
{
    std::vector<Port> ports;
    std::string classDir = sysRoot_ + "/class/tty";
    for (const std::string& name : EntriesOf(classDir)) {
        std::string entry = classDir + "/" + name;
        // Virtual terminals, ptys and the console have no device behind them.
        if (!SysfsFile::Exists(entry + "/device")) {
            continue;
        }
        if (SysfsFile::Exists(entry + "/type") && SysfsFile::Attribute(entry + "/type") == "0") {
            continue;
        }
        // Links are followed so the parent walk in UsbDeviceOf climbs the real device tree rather
        // than the class folder.
        std::string deviceDir = DeviceName::Resolved(entry + "/device");
        ports.push_back(Port{devRoot_ + "/" + name, UsbDescription(deviceDir), StableNameOf(name)});
    }
    // Plain text order, so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.device < b.device; });
    return ports;
}

// The USB device a tty's device sits on, or empty.
std::string PortInventory::UsbDeviceOf(const std::string& deviceDir) const
{
    std::string dir = deviceDir;
    // Checks deviceDir and up to three parents, stopping before the walk leaves sysRoot_. For
    // .../1-1/1-1:1.0/ttyUSB0, the third step reaches 1-1, which has idVendor.
    for (int level = 0; level < kUsbLevels && dir.size() > sysRoot_.size(); ++level, dir = ParentOf(dir)) {
        if (SysfsFile::Exists(dir + "/idVendor")) {
            return dir;
        }
    }
    return {};
}

std::string PortInventory::UsbDescription(const std::string& deviceDir) const
{
    std::string dir = UsbDeviceOf(deviceDir);
    if (dir.empty()) {
        return {};
    }
    std::string maker = SysfsFile::Attribute(dir + "/manufacturer");
    std::string product = SysfsFile::Attribute(dir + "/product");
    // A product that already begins with the maker, such as "FTDI" and "FTDI FT232R", is not
    // doubled.
    if (maker.empty() || product.starts_with(maker)) {
        return product;
    }
    return product.empty() ? maker : maker + " " + product;
}

bool PortInventory::OnUsb(const std::string& devicePath) const
{
    struct stat status {};
    // A failed stat or anything other than a character device is not a tty at all.
    if (stat(devicePath.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    // For example, major 188, minor 0 gives <sys>/dev/char/188:0.
    std::string classDevice = sysRoot_ + "/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                              std::to_string(minor(status.st_rdev));
    if (!SysfsFile::Exists(classDevice + "/device")) {
        return false;
    }
    return !UsbDeviceOf(DeviceName::Resolved(classDevice + "/device")).empty();
}

std::string PortInventory::StableNameOf(const std::string& name) const
{
    std::string byId = devRoot_ + "/serial/by-id";
    for (const std::string& link : EntriesOf(byId)) {
        auto target = DeviceName::FollowLink(byId + "/" + link);
        // Matching "/" plus the name keeps ttyUSB1 from matching a link to ttyUSB10; the first
        // match in readdir order wins.
        if (target && target->ends_with("/" + name)) {
            return byId + "/" + link;
        }
    }
    return {};
}

} // namespace libport::serial
