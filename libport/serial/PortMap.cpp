// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/PortMap.h"

#include "libport/PortConfig.h"
#include "libport/UserLanguage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace libport::serial {
namespace {

// A mapping file is a few lines; anything far larger is not one.
constexpr std::size_t maxFileBytes = 64 * 1024;

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A "#" begins a comment at the start of a line or after a blank; device
// names have no blanks, so "COM2 = /dev/ttyUSB0  # the adapter" maps /dev/ttyUSB0.
std::string_view withoutComment(std::string_view line)
{
    for (std::size_t at = 0; at < line.size(); ++at)
        if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t'))
            return line.substr(0, at);
    return line;
}

std::string readError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return inUserLanguage("soubor nelze číst: přístup odepřen",
                              "the file cannot be read: permission denied");
    case EISDIR:
        return inUserLanguage("to je složka, ne soubor", "this is a folder, not a file");
    default:
        return inUserLanguage(std::string("soubor nelze číst: ") + std::strerror(error),
                              std::string("the file cannot be read: ") + std::strerror(error));
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string PortMap::Problem::text() const
{
    if (line == 0)
        return file + ": " + what;
    return file + inUserLanguage(", řádek ", ", line ") + std::to_string(line) + ": " + what;
}

PortMap::FileMappings PortMap::parse(const std::string& file, std::string_view text)
{
    FileMappings result;
    unsigned number = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trimmed(withoutComment(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.empty())
            continue;
        auto skip = [&](std::string what) {
            result.problems.push_back(Problem{
                file, number, std::move(what) + inUserLanguage("; řádek vynechán", "; line skipped")});
        };
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            skip(inUserLanguage("chybí „=“, mapování má tvar „COM2 = /dev/…“",
                                "no “=”; a mapping reads “COM2 = /dev/…”"));
            continue;
        }
        std::string_view name = trimmed(line.substr(0, equals));
        std::string_view device = trimmed(line.substr(equals + 1));
        auto port = parsePortName(name);
        if (!port) {
            skip(inUserLanguage("„" + std::string(name) + "“ není název portu (COM1, COM2, …)",
                                "“" + std::string(name) + "” is not a port name (COM1, COM2, …)"));
        } else if (device.empty()) {
            skip(inUserLanguage("za „=“ chybí zařízení", "no device after “=”"));
        } else if (device.front() != '/') {
            skip(inUserLanguage(
                "zařízení „" + std::string(device) + "“ musí být celá cesta, např. /dev/ttyUSB0",
                "the device “" + std::string(device) + "” must be a full path, e.g. /dev/ttyUSB0"));
        } else if (auto earlier = result.devices.find(*port); earlier != result.devices.end()) {
            const std::string portName = "COM" + std::to_string(*port);
            const std::string earlierLine = std::to_string(earlier->second.second);
            skip(inUserLanguage(portName + " už přiřazuje řádek " + earlierLine,
                                "line " + earlierLine + " maps " + portName + " already"));
        } else {
            result.devices.emplace(*port, std::make_pair(std::string(device), number));
        }
    }
    return result;
}

PortMap::PortMap(std::string systemMapFile) : systemMapFile_(std::move(systemMapFile)) {}

std::string PortMap::userFile()
{
    // A relative XDG_CONFIG_HOME names no place to rely on: it is passed over, as desktops do.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/plostera/ports.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/plostera/ports.conf";
    return {};
}

PortMap::FileMappings PortMap::read(const std::string& file)
{
    if (file.empty())
        return {};
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // No file is the usual case: nothing is mapped there.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return FileMappings{{}, {Problem{file, 0, readError(errno)}}};
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0)
            return FileMappings{{}, {Problem{file, 0, readError(errno)}}};
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > maxFileBytes)
            return FileMappings{{},
                                {Problem{file, 0,
                                         inUserLanguage("soubor je příliš velký na mapování portů",
                                                        "the file is too large for a port mapping")}}};
    }
    return parse(file, text);
}

PortMap::Mapping PortMap::deviceFor(unsigned portNumber)
{
    problems_.clear();
    std::string port = "COM" + std::to_string(portNumber);
    std::string variable = "PORT_" + port;
    std::optional<Mapping> found;
    if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0')
        found = Mapping{mapped, inUserLanguage("podle proměnné ", "mapped by the variable ") + variable};
    // Both files are read whatever the variable says, so their problems are
    // known (and reported) even while the variable wins.
    for (const std::string& file : {userFile(), systemMapFile_}) {
        FileMappings mappings = read(file);
        for (const Problem& problem : mappings.problems) {
            reportOnce(problem);
            problems_.push_back(problem);
        }
        auto entry = mappings.devices.find(portNumber);
        if (!found && entry != mappings.devices.end())
            found = Mapping{entry->second.first,
                            inUserLanguage("podle " + file + ", řádek ", "mapped by " + file + ", line ") +
                                std::to_string(entry->second.second)};
    }
    if (found)
        return *found;
    return Mapping{"/dev/ttyS" + std::to_string(portNumber - 1), {}};
}

void PortMap::reportOnce(const Problem& problem)
{
    std::string message = "libport (serial): " + problem.text() + "\n";
    if (!reported_.insert(message).second)
        return;
    // One write, so the line stays whole next to the program's own output.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), message.size());
}

} // namespace libport::serial
