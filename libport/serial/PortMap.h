// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace libport::serial {

/// Which device is COMn. In this order, the first that names one wins:
///   1. the environment variable PORT_COMn (an empty value counts as unset);
///   2. the user's mapping file, $XDG_CONFIG_HOME/plostera/ports.conf
///      (~/.config/plostera/ports.conf when XDG_CONFIG_HOME is unset);
///   3. the system's mapping file, /etc/plostera/ports.conf;
///   4. /dev/ttyS<n-1>.
/// A mapping file has one mapping a line, "COM2 = /dev/serial/by-id/...",
/// blank lines and comments from a "#" at the start of a line or after a
/// blank. The files are read at every look-up, line by line, so an edit
/// counts from the next opening. Each problem of a file is written once on
/// stderr and kept in Problems() for the reason a failed opening gives.
///
/// A line that cannot be used is skipped; the first few of a file are told,
/// the rest counted. A line that was meant to map a port ("COM02 = …",
/// "COM 2 = …", "COM2: …") names that port as much as a good line would. Where a port's device would come
/// from a file, and that file names the port only on lines that cannot be
/// used, or cannot be read to its end, the port gets no device at all (a
/// refusal): the default /dev/ttyS<n-1> would be a device that nobody chose.
class PortMap {
public:
    static constexpr const char* kSystemFile = "/etc/plostera/ports.conf";
    /// A file is read this far; anything larger is not a mapping file.
    static constexpr std::size_t kMostFileBytes = 4 * 1024 * 1024;
    /// A line's content (without its comment) may be this long.
    static constexpr std::size_t kMostLineBytes = 8 * 1024;
    /// Lines that cannot be used are listed up to this many a file; the rest
    /// are counted in one more problem.
    static constexpr std::size_t kMostListedLines = 10;

    struct Problem {
        std::string file;
        unsigned line = 0; ///< 0: the file as a whole
        std::string what;
        /// How many unusable lines this problem stands for: 1, or all the
        /// lines past those listed when it counts them in one.
        std::size_t lines = 1;
        /// "<file>, řádek <n>: <what>", as the user reads it.
        std::string Text() const;
    };

    struct Mapping {
        /// Empty when the port is refused.
        std::string device;
        /// Where the mapping comes from, as the user reads it; empty for the default.
        std::string source;
        /// Why the port gets no device, as the user reads it; empty when it has one.
        std::string refusal;
    };

    /// What one file maps: its lines parsed, no file system involved.
    struct FileMappings {
        std::map<unsigned, std::pair<std::string, unsigned>> devices; ///< port -> device, line
        /// Ports named on lines that cannot be used: port -> the first such
        /// line. A port that a good line maps as well has that line's device.
        std::map<unsigned, unsigned> unusable;
        /// False when the file could not be read to its end: it may name any port.
        bool whole = true;
        std::vector<Problem> problems;
    };
    static FileMappings Parse(const std::string& file, std::string_view text);

    /// The shipped library reads the system's file and defaults to /dev;
    /// tests hand in others.
    explicit PortMap(std::string systemMapFile = kSystemFile, std::string devRoot = "/dev");

    /// COMn's device, reading the variable and both files afresh.
    Mapping DeviceFor(unsigned portNumber);

    /// The problems the files had at the last look-up.
    const std::vector<Problem>& Problems() const { return problems_; }

    /// The user's mapping file, or empty when neither XDG_CONFIG_HOME nor HOME says where it is.
    static std::string UserFile();

private:
    FileMappings Read(const std::string& file);
    void ReportOnce(const Problem& problem);
    std::string Refusal(unsigned portNumber, const std::string& file, unsigned line) const;

    std::string systemMapFile_;
    std::string devRoot_;
    std::vector<Problem> problems_;
    std::set<std::string> reported_;
};

} // namespace libport::serial
