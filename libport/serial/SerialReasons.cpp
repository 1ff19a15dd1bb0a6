// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/SerialReasons.h"

#include "language/UserLanguage.h"
#include "libport/serial/ReasonQuote.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

namespace libport::serial {
namespace {

// Mapping-file problems listed, at most, under a failed opening's reason.
constexpr std::size_t kProblemsShown = 3;

// What a file that is there but is no character device is, as the user
// reads it; empty for a character device or a name with nothing behind it.
std::string KindOfFile(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a by-id link is judged by the node it leads to. A name with nothing
    // behind it, or one that cannot be examined, yields empty here, and the caller goes on to the
    // failure's own kind.
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    // A character device falls to the default and yields empty, so only the file kinds listed here
    // produce the "is not a serial port but a …" reason.
    switch (status.st_mode & S_IFMT) {
    case S_IFSOCK:
        return language::InUserLanguage("soket", "socket");
    case S_IFIFO:
        return language::InUserLanguage("roura (FIFO)", "pipe (FIFO)");
    case S_IFDIR:
        return language::InUserLanguage("složka", "folder");
    case S_IFREG:
        return language::InUserLanguage("obyčejný soubor", "plain file");
    case S_IFBLK:
        return language::InUserLanguage("blokové zařízení", "block device");
    default:
        return {};
    }
}

std::string SettingsText(const common::PortConfig& config)
{
    // The settings read as the usual short form: baud 9600, 8 data bits, even parity and 1 stop
    // bit give "9600 Bd, 8E1". The parity letter is a char appended between the two numbers.
    char parity = config.parity == common::Parity::Even  ? 'E'
                  : config.parity == common::Parity::Odd ? 'O'
                                                         : 'N';
    return std::to_string(config.baud) + " Bd, " + std::to_string(config.dataBits) + parity +
           std::to_string(config.stopBits);
}

// The group that may open the device (dialout on Debian), by name.
std::string GroupOf(const std::string& device)
{
    struct stat status {};
    // When the device cannot be examined, the advice still names dialout rather than leaving the
    // group blank.
    if (stat(device.c_str(), &status) != 0) {
        return "dialout";
    }
    group entry{};
    group* found = nullptr;
    std::array<char, 4096> buffer{};
    // getgrgid_r fails when the entry does not fit the 4096-byte buffer, and it leaves found null
    // when no group has this gid. Both cases fall back to dialout like a failed stat.
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return "dialout";
    }
    return found->gr_name;
}

std::string NoAccessAdvice(const std::string& device)
{
    std::string group = GroupOf(device);
    // A device owned by group root is open to no ordinary group, so joining its group is no
    // advice. The user is sent to the administrator instead.
    if (group == "root") {
        return language::InUserLanguage(
            "Zařízení smí otevřít jen správce; požádejte jej o přístup (obvykle skupina dialout).",
            "Only the administrator may open the device; ask for access (usually the group dialout).");
    }
    // The group's own name is put into the adduser command, so the user can paste it as shown.
    return language::InUserLanguage(
        "Přidejte se do skupiny " + group + " (sudo adduser $USER " + group + ") a přihlaste se znovu.",
        "Add yourself to the group " + group + " (sudo adduser $USER " + group + ") and log in again.");
}

// How to give a device to a port by hand, as the user writes it: "proměnnou
// PORT_COM2=... nebo řádkem ..." / "set PORT_COM2=... or write the line ...".
std::string HowToMap(const std::string& portName, const std::string& device)
{
    // With no user mapping file known, the advice still shows the usual place, so the line can be
    // written somewhere.
    std::string file = PortMap::UserFile();
    if (file.empty()) {
        file = "~/.config/plostera/ports.conf";
    }
    // Both languages give the same two ways of mapping, the PORT_ variable or a ports.conf line,
    // with the same port and device.
    return language::InUserLanguage("proměnnou PORT_" + portName + "=" + device + " nebo řádkem „" +
                                        portName + " = " + device + "“ v souboru " + file,
                                    "set PORT_" + portName + "=" + device + " or write the line “" +
                                        portName + " = " + device + "” in " + file);
}

// The ports there are, and how to give one to this port.
std::string MissingDeviceAdvice(const std::string& portName, const std::vector<PortInventory::Port>& ports)
{
    std::string text;
    // This example stands when no port is found. Otherwise the first listed port supplies it, by
    // its stable name where it has one and else by its device.
    std::string example = "/dev/ttyUSB0";
    if (ports.empty()) {
        text = language::InUserLanguage("V počítači není žádný sériový port.\n",
                                        "This computer has no serial port.\n");
    } else {
        text = language::InUserLanguage("Sériové porty v počítači:\n", "Serial ports of this computer:\n");
        for (const PortInventory::Port& port : ports) {
            // Each port gets one line: the device, then " – description" and " (stable name)" only
            // where those are known.
            text += "  " + port.device;
            if (!port.description.empty()) {
                text += " – " + port.description;
            }
            if (!port.stableName.empty()) {
                text += " (" + port.stableName + ")";
            }
            text += "\n";
        }
        const PortInventory::Port& first = ports.front();
        example = first.stableName.empty() ? first.device : first.stableName;
    }
    text +=
        language::InUserLanguage("Port přiřadíte ", "To map the port, ") + HowToMap(portName, example) + ".";
    return text;
}

} // namespace

// "/dev/ttyUSB0 (COM2 podle proměnné PORT_COM2)", or "/dev/ttyS1 (COM2)";
// the source comes in the user's language from PortMap.
std::string SerialReasons::DeviceOfPort(const std::string& device, const std::string& portName,
                                        const std::string& source)
{
    // An empty source leaves just the port name, "(COM2)". Otherwise a space and the source follow
    // it, "(COM2 podle proměnné PORT_COM2)".
    return ReasonQuote::Of(device) + " (" + portName + (source.empty() ? "" : " " + source) + ")";
}

std::string SerialReasons::WentAway(const std::string& where)
{
    return language::InUserLanguage(
        "Zařízení " + where + " přestalo odpovídat – bylo odpojeno? Po jeho připojení zvolte port znovu.",
        "The device " + where +
            " stopped answering – was it unplugged? Once it is back, choose the port again.");
}

std::string SerialReasons::MappingProblems(const std::vector<PortMap::Problem>& problems)
{
    // With no problems the result is empty, so appending it to a reason adds nothing, not even the
    // heading.
    if (problems.empty()) {
        return {};
    }
    // The heading begins with a newline, so the list starts on its own line under the reason it is
    // appended to.
    std::string text = language::InUserLanguage("\nMapování portů se nepodařilo celé přečíst:",
                                                "\nThe port mapping could not be read in full:");
    // The problems not shown, each counted by the lines it stands for: a
    // problem may count the many lines a file could not list.
    std::size_t notShown = 0;
    // For example, five problems standing for 1, 1, 1, 2 and 4 lines: the first three are shown in
    // full, and the last two add 2 + 4 to notShown. The text then ends "… and 6 more".
    for (std::size_t i = 0; i < problems.size(); ++i) {
        if (i < kProblemsShown) {
            text += "\n" + problems[i].Text();
        } else {
            notShown += problems[i].lines;
        }
    }
    if (notShown > 0) {
        text += language::InUserLanguage("\n… a " + std::to_string(notShown) + " dalších",
                                         "\n… and " + std::to_string(notShown) + " more");
    }
    return text;
}

std::string SerialReasons::SettingsRefused(const std::string& where, const common::PortConfig& config)
{
    return language::InUserLanguage(
        "Zařízení " + where + " nepřijalo nastavení " + SettingsText(config) + ".",
        "The device " + where + " refused the settings " + SettingsText(config) + ".");
}

std::string SerialReasons::CannotOpen(const OpenFailure& failure, const PortMap::Mapping& mapping,
                                      const common::PortConfig& config, const PortLister& offeredPorts)
{
    // Every reason below names the device the same way, with its port and where the mapping came
    // from.
    const std::string where = DeviceOfPort(mapping.device, config.PortName(), mapping.source);
    // A socket or a folder answers open() as a device with nothing behind it would.
    if (const std::string kind = KindOfFile(mapping.device); !kind.empty()) {
        return language::InUserLanguage(where + " není sériový port, je to " + kind + ".",
                                        where + " is not a serial port but a " + kind + ".");
    }
    // This gets its own message ahead of the switch. KindOfOpenError has no case for ENAMETOOLONG,
    // so it would otherwise reach the Other case's generic text.
    if (failure.error == ENAMETOOLONG) {
        return language::InUserLanguage("Název zařízení " + where + " je delší, než systém dovolí.",
                                        "The device name " + where + " is longer than the system allows.");
    }
    switch (failure.kind) {
    case OpenFailure::Kind::Missing:
        // The port inventory is listed only for a missing device, and offeredPorts is called only
        // here, so other failures never pay for the listing.
        return language::InUserLanguage("Zařízení " + where + " neexistuje.\n",
                                        "The device " + where + " does not exist.\n") +
               MissingDeviceAdvice(config.PortName(), offeredPorts());
    case OpenFailure::Kind::NoAccess:
        return language::InUserLanguage("K zařízení " + where + " nemáte přístup. ",
                                        "You may not open the device " + where + ". ") +
               NoAccessAdvice(mapping.device);
    case OpenFailure::Kind::Busy:
        // The holder is known only when a lock named it. Only that refusal promises the port was
        // left untouched.
        if (!failure.holder.empty()) {
            return language::InUserLanguage(
                "Zařízení " + where + " používá jiný program. Drží ho: " + failure.holder +
                    ". Port zůstal nedotčen.",
                "Another program is using the device " + where + ". Held by: " + failure.holder +
                    ". The port was left untouched.");
        }
        return language::InUserLanguage("Zařízení " + where + " používá jiný program.",
                                        "Another program is using the device " + where + ".");
    case OpenFailure::Kind::NotSerial:
        return language::InUserLanguage(where + " není sériový port.", where + " is not a serial port.");
    case OpenFailure::Kind::SettingsRefused:
        return SettingsRefused(where, config);
    case OpenFailure::Kind::Other:
        break;
    }
    // Other ends here, as does any kind the switch does not return for, with the system's text for
    // the errno kept in the failure.
    return language::InUserLanguage(
        "Zařízení " + where + " nelze otevřít: " + std::strerror(failure.error) + ".",
        "The device " + where + " cannot be opened: " + std::strerror(failure.error) + ".");
}

// Only the default mapping names a console without the user's say.
std::string SerialReasons::Console(const PortMap::Mapping& mapping, const common::PortConfig& config)
{
    const std::string where = DeviceOfPort(mapping.device, config.PortName(), mapping.source);
    // The suggested mapping names this very console device, so following it opens the same device
    // as an explicit mapping, which is not refused.
    const std::string how = HowToMap(config.PortName(), mapping.device);
    return language::InUserLanguage(
        "Zařízení " + where +
            " je systémová konzole: jádro na ně vypisuje svá hlášení a může na něm běžet "
            "přihlášení. Měřič proto konzoli sám neotevře, aby ji nenarušil. Chcete-li na ní "
            "přesto měřit, přiřaďte ji portu výslovně " +
            how + ".",
        "The device " + where +
            " is the system console: the kernel writes its messages there and a login may run "
            "on it. The meter therefore does not open the console by itself, so as not to "
            "disturb it. To measure on it all the same, map it to the port explicitly: " +
            how + ".");
}

} // namespace libport::serial
