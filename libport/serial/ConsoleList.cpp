// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/ConsoleList.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace libport::serial {
namespace {

// "4:64" as the kernel writes a device number.
std::optional<dev_t> DeviceNumber(const std::string& text)
{
    // Takes the whole text as major:minor with nothing left over: "4:64" gives makedev(4, 64),
    // while "4:64x" or a flags word like "(EC" gives nothing.
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    std::istringstream in(text);
    if (!(in >> major >> colon >> minor) || colon != ':' || in.peek() != std::char_traits<char>::eof()) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

} // namespace

ConsoleList ConsoleList::Read(const std::string& procRoot, const std::string& sysRoot)
{
    ConsoleList list;
    // "ttyS0                -W- (EC  p a)    4:64": the number ends the line
    // when the console has a tty behind it.
    std::ifstream consoles(procRoot + "/consoles");
    for (std::string line; std::getline(consoles, line);) {
        std::istringstream words(line);
        std::string name;
        std::string last;
        // Blank lines are skipped.
        if (!(words >> name)) {
            continue;
        }
        // Keeps the line's last word, the only one that can be a device number.
        for (std::string word; words >> word;) {
            last = word;
        }
        if (auto number = DeviceNumber(last)) {
            list.names_.insert(name);
            list.devices_.insert(*number);
        } else {
            // No number on the line: the name is looked up in sysfs instead.
            list.AddNamed(name, sysRoot);
        }
    }
    // Names from both lists go into sets, so a console listed twice counts once.
    std::ifstream active(sysRoot + "/class/tty/console/active");
    for (std::string name; active >> name;) {
        list.AddNamed(name, sysRoot);
    }
    return list;
}

void ConsoleList::AddNamed(const std::string& name, const std::string& sysRoot)
{
    names_.insert(name);
    // Without a readable dev file the name is still kept: Names() finds it, but Holds() cannot.
    std::ifstream numberFile(sysRoot + "/class/tty/" + name + "/dev");
    std::string text;
    if (numberFile >> text) {
        if (auto number = DeviceNumber(text)) {
            devices_.insert(*number);
        }
    }
}

bool ConsoleList::Holds(const std::string& devicePath) const
{
    // stat follows links, so any alias of the device compares by its st_rdev; only character
    // devices qualify.
    struct stat status {};
    return stat(devicePath.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
           devices_.count(status.st_rdev) != 0;
}

} // namespace libport::serial
